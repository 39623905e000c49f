# Text, chords, markers, the extraction front and its JSON documents; the
# test-only command-line tool. Fixtures are generated into the build tree.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(Threads REQUIRED)
set(X2_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/x2-fixtures)
add_custom_command(
  OUTPUT ${X2_FIXTURES}/stamp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_text_midi.py ${X2_FIXTURES}
  COMMAND ${CMAKE_COMMAND} -E touch ${X2_FIXTURES}/stamp
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_text_midi.py ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_midi.py
  COMMENT "Generating text and front fixtures")
add_custom_target(x2_fixtures DEPENDS ${X2_FIXTURES}/stamp)

orvex_add_test(NAME common_extract_text_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/text_chordnames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_collectors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_front.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_concurrency.cpp
  LIBS orvex_common_extract Threads::Threads)
# The container and MP3 fixtures of containers.cmake feed the front's tests too.
target_compile_definitions(common_extract_text_tests PRIVATE X2_FIXTURES="${X2_FIXTURES}"
  X3_FIXTURES_DIR="${CMAKE_CURRENT_BINARY_DIR}/x3-fixtures")
add_dependencies(common_extract_text_tests x2_fixtures)
if(TARGET x3_fixtures)
  add_dependencies(common_extract_text_tests x3_fixtures)
endif()

# Test-only tool: prints what the library makes of a file, merges and unpacks.
add_executable(extract_cli ${CMAKE_CURRENT_LIST_DIR}/text_cli.cpp)
target_link_libraries(extract_cli PRIVATE orvex_common_extract)

# The tool from outside: parse, merge a format-1 file, parse the merged file.
add_test(NAME extract_cli_parses COMMAND extract_cli --parsed ${X2_FIXTURES}/k_hello_f0.mid)
set_tests_properties(extract_cli_parses PROPERTIES PASS_REGULAR_EXPRESSION "\"world\"")
add_test(NAME extract_cli_merges
  COMMAND extract_cli --merge ${X2_FIXTURES}/k_hello_f1.mid ${CMAKE_CURRENT_BINARY_DIR}/cli_merged.mid)
set_tests_properties(extract_cli_merges PROPERTIES FIXTURES_SETUP cli_merged)
add_test(NAME extract_cli_reads_merged COMMAND extract_cli --status --parsed ${CMAKE_CURRENT_BINARY_DIR}/cli_merged.mid)
set_tests_properties(extract_cli_reads_merged PROPERTIES FIXTURES_REQUIRED cli_merged
  PASS_REGULAR_EXPRESSION "ready 1 normaliser status 0.*\"Hello \"")
add_test(NAME extract_cli_refuses COMMAND extract_cli ${X2_FIXTURES}/notes.txt)
set_tests_properties(extract_cli_refuses PROPERTIES WILL_FAIL TRUE)
add_test(NAME extract_cli_unpacks
  COMMAND extract_cli --unpack ${CMAKE_CURRENT_BINARY_DIR}/x3-fixtures/qk/hello.qk3
          ${CMAKE_CURRENT_BINARY_DIR}/cli_unpacked.mid)
set_tests_properties(extract_cli_unpacks PROPERTIES FIXTURES_SETUP cli_unpacked)
add_test(NAME extract_cli_unpacked_stream
  COMMAND ${CMAKE_COMMAND} -E compare_files ${CMAKE_CURRENT_BINARY_DIR}/cli_unpacked.mid
          ${CMAKE_CURRENT_BINARY_DIR}/x3-fixtures/qk/hello.stream)
set_tests_properties(extract_cli_unpacked_stream PROPERTIES FIXTURES_REQUIRED cli_unpacked)
