# The shell's own test support: the tests' main, which makes the QApplication the windows
# need before the shared support's environment would make a plain one, and readable names
# for table cases. An object library like the shared support: a test links both directly.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
if(NOT TARGET orvex_simulator_test_support)
  add_library(orvex_simulator_test_support OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/simulator_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simulator_test_support.h)
  target_include_directories(orvex_simulator_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(orvex_simulator_test_support PUBLIC
    orvex_simulator orvex_test_support Qt6::Widgets GTest::gtest)
endif()
# The shell loads its catalogues from "translations" beside the executable: the tests
# here see the program's own folder of catalogues.
get_target_property(_shell_bin orvex_simulator BINARY_DIR)
if(NOT EXISTS ${CMAKE_CURRENT_BINARY_DIR}/translations)
  file(CREATE_LINK ${_shell_bin}/translations ${CMAKE_CURRENT_BINARY_DIR}/translations SYMBOLIC)
endif()
