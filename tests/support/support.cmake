# Test support shared by every test folder that works on a library: the Qt application object,
# captured log lines, a prepared library in a temporary folder and direct SQL on its file.
# An object library, so that the Qt environment it registers is linked into every test.
find_package(Qt6 REQUIRED COMPONENTS Core Sql)
if(NOT TARGET orvex_test_support)
  add_library(orvex_test_support OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_support.h)
  target_include_directories(orvex_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(orvex_test_support PUBLIC orvex_storage Qt6::Core Qt6::Sql GTest::gtest)
endif()
