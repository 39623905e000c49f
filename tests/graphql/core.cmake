# Unit tests of the GraphQL library's internals: parser, values, validation rules (with
# graphql-core 3.2.8 as an oracle where installed), execution details and concurrency.
# The 24 acceptance checks live in acceptance.cmake.
file(GLOB _graphql_core_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/core_*.cpp)
orvex_add_test(NAME graphql_core_tests SOURCES ${_graphql_core_tests} LIBS graphql_service)
target_include_directories(graphql_core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
