# Extraction of a generated five-minute karaoke MIDI file (Google Benchmark).
# compare.sh runs it next to the node reference (tonejs_reference.mjs), which parses the
# same file, written by `extract_bench --write-song FILE`.
find_package(benchmark REQUIRED)
add_executable(extract_bench
  ${CMAKE_CURRENT_LIST_DIR}/extract_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KaraokeSong.cpp)
target_include_directories(extract_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(extract_bench PRIVATE orvex_common_extract benchmark::benchmark)
