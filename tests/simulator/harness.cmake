# The test harness of the virtual device (test-only, not installed): a console program that
# creates, loads, starts and unloads one device the way the simulator page does, printing one
# JSON line per status change; and the end-to-end checks that drive it.
find_package(Qt6 REQUIRED COMPONENTS Core)
add_executable(orvex-virtual-harness ${CMAKE_CURRENT_LIST_DIR}/virtual_harness.cpp)
target_link_libraries(orvex-virtual-harness PRIVATE orvex_simulator)
target_include_directories(orvex-virtual-harness PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support)
# The file routes run the media tools that lie beside the program.
orvex_place_media_tools(orvex-virtual-harness)
# The manager's web files beside the program, for the "/manager-data/" mount.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/var/www/index.html "<html><body>Orvex manager</body></html>\n")
find_program(ORVEX_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(ORVEX_SYSTEM_PYTHON)
  add_test(NAME virtual_harness_checks
    COMMAND ${ORVEX_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/harness_test.py $<TARGET_FILE:orvex-virtual-harness>)
  set_tests_properties(virtual_harness_checks PROPERTIES TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
