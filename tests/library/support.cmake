# Shared by the library tests and the test-only command libctl: a GraphQL query root that answers
# from the library records, and fixtures on real library files (on top of the common test
# support; object libraries, so a test links both directly).
find_package(Qt6 REQUIRED COMPONENTS Core Sql)
if(NOT TARGET orvex_library_query)
  add_library(orvex_library_query STATIC
    ${CMAKE_CURRENT_LIST_DIR}/LibraryQuery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryQuery.h)
  target_include_directories(orvex_library_query PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(orvex_library_query PUBLIC orvex_library)
endif()
if(NOT TARGET orvex_library_test_support)
  add_library(orvex_library_test_support OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/library_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/library_test_support.h)
  target_include_directories(orvex_library_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(orvex_library_test_support PUBLIC orvex_library_query orvex_test_support)
endif()
