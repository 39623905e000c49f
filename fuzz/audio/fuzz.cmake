# The WAV reader and the engine's render path on arbitrary bytes, seeded with broken headers.
target_compile_options(orvex_audio PRIVATE -fsanitize=fuzzer-no-link)
orvex_add_fuzzer(NAME wav_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wav_fuzz.cpp
  LIBS orvex_audio
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
