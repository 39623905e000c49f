# The program: widgets, the bundled fonts and the entry point. Widget code reports fontconfig and
# X library leaks under LeakSanitizer, so the sanitizer build leaves it out.
if(ORVEX_SANITIZE)
  return()
endif()

# Fonts come from the installed Debian packages, copied into the build tree and bundled, so the
# layout never depends on the machine's fonts.
set(_font_files)
foreach(entry
    "fonts-dejavu-core|/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    "fonts-dejavu-core|/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
    "fonts-dejavu-core|/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
    "fonts-dejavu-core|/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
    "fonts-material-design-icons-iconfont|/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf")
  string(REPLACE "|" ";" _pair "${entry}")
  list(GET _pair 0 _package)
  list(GET _pair 1 _file)
  if(NOT EXISTS ${_file})
    message(FATAL_ERROR "${_file} is missing: install the Debian package ${_package} (scripts/install-deps.sh)")
  endif()
  get_filename_component(_name ${_file} NAME)
  configure_file(${_file} ${CMAKE_CURRENT_BINARY_DIR}/fonts/${_name} COPYONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/fonts/${_name} PROPERTIES QT_RESOURCE_ALIAS fonts/${_name})
  list(APPEND _font_files ${CMAKE_CURRENT_BINARY_DIR}/fonts/${_name})
endforeach()
set(_licences
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/fonts/fonts-dejavu-core.copyright
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/fonts/fonts-material-design-icons-iconfont.copyright)
foreach(f IN LISTS _licences)
  get_filename_component(_n ${f} NAME)
  set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS fonts/${_n})
endforeach()

orvex_glob_library(prompter_ui ${CMAKE_CURRENT_SOURCE_DIR}/ui prompter_core Qt6::Widgets Qt6::Pdf)
prompter_wrap_qobjects(prompter_ui ${CMAKE_CURRENT_SOURCE_DIR}/ui/include ${CMAKE_CURRENT_SOURCE_DIR}/ui/src)
qt_add_resources(prompter_ui prompter_fonts
  PREFIX "/"
  FILES ${_font_files} ${_licences})

add_executable(prompter ${CMAKE_CURRENT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(prompter PRIVATE prompter_ui)
