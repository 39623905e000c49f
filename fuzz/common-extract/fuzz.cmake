# Fuzzers of the three input formats: standard MIDI files, compressed song
# containers and MP3 text blocks. Seed corpora come from the fixture generators.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(X3_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/corpus)
add_custom_command(
  OUTPUT ${X3_CORPUS}/stamp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_corpus.py
          ${CMAKE_CURRENT_BINARY_DIR}/corpus-fixtures ${X3_CORPUS}
  COMMAND ${CMAKE_COMMAND} -E touch ${X3_CORPUS}/stamp
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_corpus.py
          ${CMAKE_SOURCE_DIR}/tests/common-extract/fixtures/make_qk.py
          ${CMAKE_SOURCE_DIR}/tests/common-extract/fixtures/make_mp3.py
          ${CMAKE_SOURCE_DIR}/tests/common-extract/fixtures/make_midi.py
          ${CMAKE_SOURCE_DIR}/tests/common-extract/fixtures/make_text_midi.py
  COMMENT "Generating the extraction fuzz corpora")
add_custom_target(extract_fuzz_corpus DEPENDS ${X3_CORPUS}/stamp)

orvex_add_fuzzer(NAME fuzz_extract_smf
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_smf.cpp
  LIBS orvex_common_extract
  CORPUS ${X3_CORPUS}/smf)
orvex_add_fuzzer(NAME fuzz_extract_qk
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_qk.cpp
  LIBS orvex_common_extract
  CORPUS ${X3_CORPUS}/qk)
orvex_add_fuzzer(NAME fuzz_extract_mp3
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_mp3.cpp
  LIBS orvex_common_extract
  CORPUS ${X3_CORPUS}/mp3)
foreach(f fuzz_extract_smf fuzz_extract_qk fuzz_extract_mp3)
  add_dependencies(${f} extract_fuzz_corpus)
endforeach()

# Coverage feedback needs the parsers themselves instrumented, not only the
# fuzz targets; the sanitizer runtime supplies the hooks for the other users.
target_compile_options(orvex_common_extract PRIVATE -fsanitize=fuzzer-no-link)
