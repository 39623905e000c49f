# The click generator's parsing and planning on arbitrary JSON, with a bounded render.
orvex_add_fuzzer(NAME beats_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/beats_fuzz.cpp
  LIBS orvex_device orvex_audio
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/beats-corpus)
