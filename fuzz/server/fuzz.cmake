# The WebSocket message path (reassembly and the "graphql-ws" handler) and the GraphQL over
# HTTP body path (gate, variables, parse, resolve), without sockets, under ASan and UBSan.
# The server library gets coverage instrumentation too, so the fuzzer can steer into it.
target_compile_options(orvex_server PRIVATE -fsanitize=fuzzer-no-link)

orvex_add_fuzzer(NAME ws_messages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ws_messages_fuzz.cpp
  LIBS orvex_server_test_support
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/ws_messages)
orvex_add_fuzzer(NAME http_graphql_body
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_graphql_body_fuzz.cpp
  LIBS orvex_server_test_support
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/http_graphql_body)
