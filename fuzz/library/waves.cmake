# The WAV header reader of the wave analysis under libFuzzer: uploaded tracks are untrusted. Its
# source is compiled into the fuzzer itself, so that it gets the coverage instrumentation.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(Qt6 REQUIRED COMPONENTS Core)
set(WAV_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/wav-corpus)
add_custom_command(
  OUTPUT ${WAV_CORPUS}/stamp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/make_wav_corpus.py ${WAV_CORPUS}
  COMMAND ${CMAKE_COMMAND} -E touch ${WAV_CORPUS}/stamp
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_wav_corpus.py
  COMMENT "Generating the WAV fuzz corpus")
add_custom_target(wav_fuzz_corpus DEPENDS ${WAV_CORPUS}/stamp)

orvex_add_fuzzer(NAME fuzz_wav_header
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_wav_header.cpp ${CMAKE_SOURCE_DIR}/library/src/PcmWav.cpp
  LIBS Qt6::Core
  CORPUS ${WAV_CORPUS})
target_include_directories(fuzz_wav_header PRIVATE ${CMAKE_SOURCE_DIR}/library/src)
add_dependencies(fuzz_wav_header wav_fuzz_corpus)
