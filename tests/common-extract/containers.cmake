# Containers, MP3 text blocks and song information. The fixtures are generated
# into the build tree by the stdlib-only Python generators in fixtures/.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(X3_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/x3-fixtures)
set(X3_GENERATORS
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_qk.py
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_mp3.py
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_midi.py)
add_custom_command(
  OUTPUT ${X3_FIXTURES}/stamp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_qk.py ${X3_FIXTURES}/qk
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_mp3.py ${X3_FIXTURES}/mp3
  COMMAND ${CMAKE_COMMAND} -E touch ${X3_FIXTURES}/stamp
  DEPENDS ${X3_GENERATORS}
  COMMENT "Generating container and MP3 fixtures")
add_custom_target(x3_fixtures DEPENDS ${X3_FIXTURES}/stamp)

orvex_add_test(NAME containers_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/containers_qk.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/containers_mp3.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/containers_songinfo.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/containers_front.cpp
  LIBS orvex_common_extract)
target_compile_definitions(containers_tests PRIVATE X3_FIXTURES="${X3_FIXTURES}")
add_dependencies(containers_tests x3_fixtures)
