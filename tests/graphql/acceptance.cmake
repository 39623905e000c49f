# Acceptance tests of the GraphQL service library against a small schema built through
# its public API, the way generated code builds one. The fixture is shared with the
# fuzzer and the benchmark.
add_library(graphql_test_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/fixture_schema.cpp)
target_include_directories(graphql_test_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(graphql_test_fixture PUBLIC graphql_service)

orvex_add_test(NAME graphql_acceptance_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/acceptance_execution.cpp
    ${CMAKE_CURRENT_LIST_DIR}/acceptance_validation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/acceptance_parse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/acceptance_conversion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/acceptance_subscription.cpp
    ${CMAKE_CURRENT_LIST_DIR}/acceptance_locks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/acceptance_oracle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/acceptance_schema.cpp
  LIBS graphql_test_fixture)
# RapidJSON 1.1's internal stack adds an offset to a null pointer on its first push, which
# UBSan reports; the JSON helpers of these tests are not what is under test.
if(ORVEX_SANITIZE)
  target_compile_options(graphql_test_fixture PRIVATE -fno-sanitize=pointer-overflow)
  target_compile_options(graphql_acceptance_tests PRIVATE -fno-sanitize=pointer-overflow)
endif()
target_compile_definitions(graphql_acceptance_tests PRIVATE
  GRAPHQL_ORACLE_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/oracle_validate.py")
