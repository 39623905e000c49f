# Resources: the translation catalogues and the pictures (drawn at build time by our own tool)
# go into prompter_core; the bundled fonts and their licences into the program (ui.cmake).
set(_res ${CMAKE_CURRENT_SOURCE_DIR}/resources)
set(_gen ${CMAKE_CURRENT_BINARY_DIR}/generated)

add_executable(prompter_picture_tool ${_res}/picture_tool.cpp)
target_link_libraries(prompter_picture_tool PRIVATE Qt6::Gui)

# The pictures the tool draws, named as the program loads them.
set(PROMPTER_PICTURES
  resources/orvex-photo.png
  resources/orvexstage-photo.png
  resources/orvexmini-photo.png
  resources/quarlo5-photo.png
  resources/tinsk-photo.png
  resources/chord_piano_frame.png
  resources/metal-tile.png
  resources/plastic-tile.png
  resources/decoration-options.png
  resources/decoration-up-down.png
  resources/decoration-live.png
  resources/settings-icon.png
  resources/esc-icon.png
  resources/lock-icon.png
  resources/library-icon.png
  resources/playlist-icon.png
  resources/show-icon.png
  resources/metronome-icon.png
  resources/keyboard.png)
# The words of the keyboard picture are drawn with this face (Debian's fonts-dejavu-core).
set(_picture_font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
if(NOT EXISTS ${_picture_font})
  message(FATAL_ERROR "${_picture_font} is missing: install the Debian package fonts-dejavu-core (scripts/install-deps.sh)")
endif()
set(_picture_files)
foreach(name IN LISTS PROMPTER_PICTURES)
  list(APPEND _picture_files ${_gen}/${name})
  set_source_files_properties(${_gen}/${name} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS ${name})
endforeach()
# Leak reports of a sanitized build tool would only stop the build.
add_custom_command(
  OUTPUT ${_picture_files}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:prompter_picture_tool> --font ${_picture_font} ${_gen} ${PROMPTER_PICTURES}
  DEPENDS prompter_picture_tool ${_picture_font}
  COMMENT "Drawing the prompter's pictures"
  VERBATIM)

set(_catalogues ${_res}/translations/en.json ${_res}/translations/it.json)
foreach(f IN LISTS _catalogues)
  get_filename_component(_n ${f} NAME)
  set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS translations/${_n})
endforeach()

qt_add_resources(prompter_core prompter_core_resources
  PREFIX "/"
  FILES ${_catalogues} ${_picture_files})
