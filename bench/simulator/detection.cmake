# Start-up and idle next to a floor program, and one detection pass of the page next to a floor
# that reads the same test file and looks for each volume's descriptor (compare.sh).
find_package(Qt6 REQUIRED COMPONENTS Widgets)
find_package(benchmark REQUIRED)
add_executable(bench_simulator_floor ${CMAKE_CURRENT_LIST_DIR}/floor.cpp)
target_link_libraries(bench_simulator_floor PRIVATE orvex_simulator)
add_executable(bench_simulator_detection ${CMAKE_CURRENT_LIST_DIR}/bench_detection.cpp)
target_link_libraries(bench_simulator_detection PRIVATE orvex_simulator benchmark::benchmark)
