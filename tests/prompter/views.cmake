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
