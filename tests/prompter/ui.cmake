# Tests of the window, the fonts and the program as a whole (normal build only: widget and font
# code reports library leaks under LeakSanitizer). They run under a fontconfig configuration
# that lists no font folder, so only the bundled fonts exist.
if(TARGET prompter_ui AND NOT ORVEX_SANITIZE)
  set(_no_fonts ${CMAKE_CURRENT_BINARY_DIR}/no-system-fonts.conf)
  file(WRITE ${_no_fonts} "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n  <cachedir>${CMAKE_CURRENT_BINARY_DIR}/fontconfig-cache</cachedir>\n</fontconfig>\n")
  orvex_add_test(NAME prompter_ui_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/ui_main.cpp
      ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/blackbox_test.cpp
    LIBS prompter_ui prompter_test_support Qt6::Widgets Qt6::Test
    ENV "FONTCONFIG_FILE=${_no_fonts}" "DBUS_SESSION_BUS_ADDRESS=" "XDG_RUNTIME_DIR=")
  target_compile_definitions(prompter_ui_tests PRIVATE
    PROMPTER_EXE="$<TARGET_FILE:prompter>" FAKE_DEVICE_EXE="$<TARGET_FILE:fake-device>")
  add_dependencies(prompter_ui_tests prompter fake-device)
endif()
