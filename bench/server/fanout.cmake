# Player-state fan-out to 200 WebSocket subscribers.
qt_wrap_cpp(_fanout_moc ${CMAKE_CURRENT_LIST_DIR}/fanout_bench.h)
add_executable(server_fanout_bench ${CMAKE_CURRENT_LIST_DIR}/fanout_bench.cpp ${_fanout_moc})
target_include_directories(server_fanout_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../tests/support)
target_link_libraries(server_fanout_bench PRIVATE orvex_server_test_support Qt6::WebSockets)
