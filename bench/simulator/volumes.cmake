# The shell's volume list against a bare QStorageInfo::mountedVolumes() (compare.sh).
find_package(benchmark REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Concurrent)
add_executable(bench_simulator_volumes ${CMAKE_CURRENT_LIST_DIR}/bench_volumes.cpp)
target_link_libraries(bench_simulator_volumes PRIVATE orvex_simulator benchmark::benchmark_main)
