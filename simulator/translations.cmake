# Translation catalogues beside the program: build/simulator/translations holds app_it.qm
# and app_en.qm (from translations/*.ts) and the framework catalogues they go with.
# The source texts are Italian. After changing texts in the sources, refresh with
#   lupdate simulator -locations none -no-obsolete -ts simulator/translations/app_*.ts
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
set(ORVEX_SIMULATOR_TRANSLATIONS ${CMAKE_CURRENT_BINARY_DIR}/translations)
set(_shell_ts ${CMAKE_CURRENT_SOURCE_DIR}/translations/app_it.ts
              ${CMAKE_CURRENT_SOURCE_DIR}/translations/app_en.ts)
set_source_files_properties(${_shell_ts} PROPERTIES OUTPUT_LOCATION ${ORVEX_SIMULATOR_TRANSLATIONS})
qt_add_lrelease(orvex_simulator TS_FILES ${_shell_ts} OPTIONS -silent)

# qt_<lang>.qm only names the module catalogues it loads; copy those along.
find_program(ORVEX_QTPATHS NAMES qtpaths6 qtpaths REQUIRED)
execute_process(COMMAND ${ORVEX_QTPATHS} --query QT_INSTALL_TRANSLATIONS
  OUTPUT_VARIABLE _qt_translations OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
set(_fw_out "")
foreach(_lang it en)
  foreach(_cat qt qtbase qtmultimedia)
    set(_src ${_qt_translations}/${_cat}_${_lang}.qm)
    if(NOT EXISTS ${_src})
      message(FATAL_ERROR "Missing framework catalogue ${_src} (package qt6-translations-l10n)")
    endif()
    set(_dst ${ORVEX_SIMULATOR_TRANSLATIONS}/${_cat}_${_lang}.qm)
    add_custom_command(OUTPUT ${_dst}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVEX_SIMULATOR_TRANSLATIONS}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_src} ${_dst}
      DEPENDS ${_src}
      VERBATIM)
    list(APPEND _fw_out ${_dst})
  endforeach()
endforeach()
add_custom_target(orvex_simulator_framework_translations ALL DEPENDS ${_fw_out})
add_dependencies(orvex_simulator orvex_simulator_framework_translations)
