# Tests of the views: the lyrics view and page, the chord strip, the score viewer, the settings
# page, the remote panel and the home page, widget by widget and together, offscreen with the
# bundled fonts only (normal build only, like the window tests).
if(TARGET prompter_ui AND NOT ORVEX_SANITIZE)
  set(_no_fonts_views ${CMAKE_CURRENT_BINARY_DIR}/no-system-fonts.conf)
  orvex_add_test(NAME prompter_views_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/ui_main.cpp
      ${CMAKE_CURRENT_LIST_DIR}/views_support.h
      ${CMAKE_CURRENT_LIST_DIR}/chord_strip_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/lyrics_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/pdf_viewer_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/settings_page_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/device_panel_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/home_page_test.cpp
    LIBS prompter_ui prompter_test_support Qt6::Widgets Qt6::Test
    ENV "FONTCONFIG_FILE=${_no_fonts_views}" "DBUS_SESSION_BUS_ADDRESS=" "XDG_RUNTIME_DIR=")
endif()

# The home page's wake lock against a screen saver service of the test's own, on a private
# session bus.
if(TARGET prompter_ui AND NOT ORVEX_SANITIZE)
  find_program(DBUS_RUN_SESSION dbus-run-session REQUIRED)
  add_executable(prompter_home_bus_tests ${CMAKE_CURRENT_LIST_DIR}/home_bus_test.cpp)
  target_link_libraries(prompter_home_bus_tests PRIVATE prompter_ui prompter_test_support prompter_fake_screensaver Qt6::DBus
                                                        Qt6::Test GTest::gtest)
  add_test(NAME prompter_home_bus_tests COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:prompter_home_bus_tests>)
  set_tests_properties(prompter_home_bus_tests PROPERTIES TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FONTCONFIG_FILE=${_no_fonts_views}")
endif()

# A real X window under Xvfb, driven by xdotool; and the screenshot script as a smoke test.
if(TARGET prompter_ui AND NOT ORVEX_SANITIZE)
  add_test(NAME prompter_real_window
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/real_window_test.sh $<TARGET_FILE:prompter> $<TARGET_FILE:fake-device>)
  set_tests_properties(prompter_real_window PROPERTIES TIMEOUT 120)
  add_test(NAME prompter_screenshots_smoke
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/screenshots_smoke.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(prompter_screenshots_smoke PROPERTIES TIMEOUT 600)
endif()
