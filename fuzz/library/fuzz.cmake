# Stored column text of any shape through the track routing and sheet readers, under libFuzzer
# with ASan and UBSan; the library gets coverage instrumentation too.
find_package(Qt6 REQUIRED COMPONENTS Core Sql)
target_compile_options(orvex_library PRIVATE -fsanitize=fuzzer-no-link)
orvex_add_fuzzer(NAME library_columns_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_columns_fuzz.cpp
  LIBS orvex_library Qt6::Core Qt6::Sql
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
