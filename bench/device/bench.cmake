# The device API on a generated library of 200 projects: the LIBRARY and SETLISTS documents
# resolved through the service, next to a physical floor (one sqlite3 connection, a few joined
# statements, RapidJSON). compare.sh runs both and prints the ratio.
find_package(benchmark REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Sql)
if(TARGET orvex_device)
  add_executable(bench_device
    ${CMAKE_CURRENT_LIST_DIR}/bench_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BenchLibrary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BenchLibrary.h)
  target_link_libraries(bench_device PRIVATE orvex_device orvex_storage SQLite::SQLite3 Qt6::Core Qt6::Sql
    benchmark::benchmark)
endif()
