# Text, chords, markers, the extraction front and its JSON documents.
orvex_add_test(NAME common_extract_text_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/text_chordnames.cpp
  LIBS orvex_common_extract)
