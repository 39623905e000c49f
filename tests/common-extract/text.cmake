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
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_text_midi.py
  COMMENT "Generating text and front fixtures")
add_custom_target(x2_fixtures DEPENDS ${X2_FIXTURES}/stamp)

orvex_add_test(NAME common_extract_text_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/text_chordnames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_collectors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_front.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_concurrency.cpp
  LIBS orvex_common_extract Threads::Threads)
target_compile_definitions(common_extract_text_tests PRIVATE X2_FIXTURES="${X2_FIXTURES}")
add_dependencies(common_extract_text_tests x2_fixtures)

# Test-only tool: prints what the library makes of a file, merges and unpacks.
add_executable(extract_cli ${CMAKE_CURRENT_LIST_DIR}/text_cli.cpp)
target_link_libraries(extract_cli PRIVATE orvex_common_extract)
