# Wave analysis and the media tools: Qt Multimedia's decoder, the parser's meta-object code, and
# the links to the system's ffmpeg and ffprobe that every program and test running them gets
# beside its binary (the tools are looked up in the program's own folder).
find_package(Qt6 REQUIRED COMPONENTS Multimedia)
target_link_libraries(orvex_library PUBLIC Qt6::Multimedia)
qt_wrap_cpp(_waves_moc ${CMAKE_CURRENT_SOURCE_DIR}/include/WaveParser.h TARGET orvex_library)
target_sources(orvex_library PRIVATE ${_waves_moc})

find_program(ORVEX_FFMPEG ffmpeg REQUIRED)
find_program(ORVEX_FFPROBE ffprobe REQUIRED)

# orvex_place_media_tools(target): links "ffmpeg" and "ffprobe" beside the target's binary.
function(orvex_place_media_tools target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${ORVEX_FFMPEG} $<TARGET_FILE_DIR:${target}>/ffmpeg
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${ORVEX_FFPROBE} $<TARGET_FILE_DIR:${target}>/ffprobe
    VERBATIM)
endfunction()
