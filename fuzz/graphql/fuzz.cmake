# Parser, validation and execution under libFuzzer with ASan and UBSan. The library and the
# fixture get coverage instrumentation too, so the fuzzer can steer into them.
target_compile_options(graphql_service PRIVATE -fsanitize=fuzzer-no-link)
target_compile_options(graphql_test_fixture PRIVATE -fsanitize=fuzzer-no-link)

orvex_add_fuzzer(NAME graphql_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphql_fuzz.cpp
  LIBS graphql_test_fixture graphql_service
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
