# Frame dispatch against the two JSON decodes every reader needs, and the score download
# against curl on the fake device's HTTP service. compare.sh runs both and prints the ratios.
find_package(benchmark REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network)

add_executable(bench_frame_dispatch ${CMAKE_CURRENT_LIST_DIR}/bench_frame_dispatch.cpp)
target_link_libraries(bench_frame_dispatch PRIVATE prompter_core benchmark::benchmark)

add_executable(bench_score_download ${CMAKE_CURRENT_LIST_DIR}/bench_score_download.cpp)
target_link_libraries(bench_score_download PRIVATE prompter_core)
