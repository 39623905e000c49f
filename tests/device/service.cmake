# The service's operations through GraphQL documents, as tables of cases.
if(TARGET orvex_device_harness)
  orvex_add_test(NAME device_service_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/service_basics_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_system_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_catalogue_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_restore_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_projects_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_tracks_test.cpp
    LIBS orvex_device_harness)
  # Track fixtures are written with designated initializers, leaving the rest at their defaults.
  target_compile_options(device_service_tests PRIVATE -Wno-missing-field-initializers)
endif()
