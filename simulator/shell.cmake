# The shell's windows: meta-object code, designer forms and the picture and style-sheet
# resources.
qt_wrap_cpp(_shell_moc
  ${CMAKE_CURRENT_SOURCE_DIR}/include/NewDeviceWizard.h
  TARGET orvex_simulator)
target_sources(orvex_simulator PRIVATE ${_shell_moc})

# Every form of src/ becomes a ui_<name>.h in the build folder.
file(GLOB _shell_forms CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.ui)
qt_wrap_ui(_shell_form_headers ${_shell_forms})
target_sources(orvex_simulator PRIVATE ${_shell_form_headers})
target_include_directories(orvex_simulator PRIVATE ${CMAKE_CURRENT_BINARY_DIR})

# The pictures are drawn at build time by a small QPainter program; the splash animation
# is made from its frames by ffmpeg.
find_program(ORVEX_FFMPEG ffmpeg REQUIRED)
add_executable(orvex_simulator_images ${CMAKE_CURRENT_SOURCE_DIR}/tools/draw_images.cpp)
target_link_libraries(orvex_simulator_images PRIVATE Qt6::Gui)
set(_img_dir ${CMAKE_CURRENT_BINARY_DIR}/images)
set(_img_names virtual_logo.png icon.png orvex.png orvex_stage.png orvex_mini.png
  usbdrive_icon.png info_icon.png light_icon.png)
set(_img_files ${_img_dir}/splash.gif)
foreach(_n IN LISTS _img_names)
  list(APPEND _img_files ${_img_dir}/${_n})
endforeach()
add_custom_command(
  OUTPUT ${_img_files}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_img_dir}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:orvex_simulator_images> ${_img_dir}
  COMMAND ${ORVEX_FFMPEG} -nostdin -loglevel error -y -framerate 12
          -i ${_img_dir}/frames/splash_%02d.png
          -filter_complex "[0:v]split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=none"
          -loop 0 ${_img_dir}/splash.gif
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_img_dir}/frames
  DEPENDS orvex_simulator_images
  COMMENT "Drawing the simulator's pictures"
  VERBATIM)
set(_res_files ${_img_files})
foreach(_f IN LISTS _img_files)
  get_filename_component(_n ${_f} NAME)
  set_source_files_properties(${_f} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS images/${_n})
endforeach()
foreach(_n global.qss simulatorform.qss)
  set(_f ${CMAKE_CURRENT_SOURCE_DIR}/resources/stylesheets/${_n})
  set_source_files_properties(${_f} PROPERTIES QT_RESOURCE_ALIAS stylesheets/${_n})
  list(APPEND _res_files ${_f})
endforeach()
qt_add_resources(orvex_simulator orvex_simulator_resources
  PREFIX "/"
  FILES ${_res_files})
