# Wave points of a five-minute WAV next to sox (compare_waves.sh).
find_package(Qt6 REQUIRED COMPONENTS Core Sql Multimedia)
add_executable(bench_wavepoints ${CMAKE_CURRENT_LIST_DIR}/bench_wavepoints.cpp)
target_link_libraries(bench_wavepoints PRIVATE orvex_library)
orvex_place_media_tools(bench_wavepoints)
