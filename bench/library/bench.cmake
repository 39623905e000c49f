# Loading a generated library through the records (Google Benchmark): every project with its
# tracks, sheets and click information, and every show with its scenes, slots and projects.
# compare.sh runs it next to the floor of one sqlite3 run selecting the same rows from the same
# database file, written by `bench_library --write-library DIR`.
find_package(benchmark REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Sql)
add_executable(bench_library ${CMAKE_CURRENT_LIST_DIR}/bench_library.cpp)
target_link_libraries(bench_library PRIVATE orvex_library benchmark::benchmark Qt6::Core Qt6::Sql)
