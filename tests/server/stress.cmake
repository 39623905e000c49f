# The library under concurrent use over the real server: the device service, the file routes,
# real uploads and a silent player, many clients at once.
if(TARGET orvex_device)
  orvex_add_test(NAME server_library_stress_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_stress_test.cpp
    LIBS orvex_server_test_support orvex_test_support orvex_device
    TIMEOUT 600)
endif()
