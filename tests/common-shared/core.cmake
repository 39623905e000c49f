# Shared MIDI tables: name sets, lookups, groups and text helpers.
orvex_add_test(NAME common_shared_core_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_instruments.cpp
  LIBS orvex_common_shared)
