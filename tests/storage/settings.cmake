# Settings store, default and prompter settings, metronome settings.
orvex_add_test(NAME storage_settings_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settings_config_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_defaults_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_metronome_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_api_test.cpp
  LIBS orvex_test_support orvex_storage)
