# Parse + validate + execute of a small document and a nested list query on the fixture
# schema. compare.sh runs it next to the graphql-js reference (reference.mjs).
find_package(benchmark REQUIRED)

add_executable(bench_graphql ${CMAKE_CURRENT_LIST_DIR}/bench_graphql.cpp)
target_link_libraries(bench_graphql PRIVATE graphql_test_fixture benchmark::benchmark)
