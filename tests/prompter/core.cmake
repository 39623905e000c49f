# Tests of prompter_core: plain Qt application, real files in a temporary home, the fake device
# on 127.0.0.1. They also run in the sanitizer build.
if(TARGET prompter_core)
  orvex_add_test(NAME prompter_core_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/core_main.cpp
      ${CMAKE_CURRENT_LIST_DIR}/services_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/live_song_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/download_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/pin_store_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/device_controller_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/chord_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/fake_device_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/link_test.cpp
    LIBS prompter_test_support prompter_core prompter_fake_device Qt6::Test
    ENV "DBUS_SESSION_BUS_ADDRESS=" "XDG_RUNTIME_DIR=")
endif()
