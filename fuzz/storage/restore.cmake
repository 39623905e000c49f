# A database sent to "/restore_upload": the restore check on any bytes and, for a file that passes,
# the next load that puts it in place, under libFuzzer with ASan and UBSan. The storage library
# gets coverage instrumentation too. The seed corpus (small library databases) is made at build
# time from the seed database.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(Qt6 REQUIRED COMPONENTS Core Sql)
find_package(SQLite3 REQUIRED)
target_compile_options(orvex_storage PRIVATE -fsanitize=fuzzer-no-link)

set(RESTORE_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/restore-corpus)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/restore-corpus.stamp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/make_restore_corpus.py
          ${CMAKE_BINARY_DIR}/storage/datamodel/orvexdb.db ${RESTORE_CORPUS}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/restore-corpus.stamp
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_restore_corpus.py
  COMMENT "Generating the restore-database fuzz corpus")
add_custom_target(restore_fuzz_corpus DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/restore-corpus.stamp)
# The seed database is made with the storage library.
add_dependencies(restore_fuzz_corpus orvex_storage)

orvex_add_fuzzer(NAME restore_database_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/restore_database_fuzz.cpp
  LIBS orvex_storage Qt6::Core Qt6::Sql SQLite::SQLite3
  CORPUS ${RESTORE_CORPUS})
add_dependencies(restore_database_fuzz restore_fuzz_corpus)
