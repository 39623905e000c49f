# Real clients of other languages against a host process of the same server: Python's
# websockets (Debian's, so the system interpreter) and node's legacy subscription client.
add_executable(orvex-server-testhost ${CMAKE_CURRENT_LIST_DIR}/server_host.cpp)
target_link_libraries(orvex-server-testhost PRIVATE orvex_server_test_support)
target_include_directories(orvex-server-testhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support)
find_program(ORVEX_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(ORVEX_SYSTEM_PYTHON)
  add_test(NAME server_python_client
    COMMAND ${ORVEX_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/clients/python_client_test.py
            $<TARGET_FILE:orvex-server-testhost>)
  set_tests_properties(server_python_client PROPERTIES TIMEOUT 120)
endif()
find_program(ORVEX_NODE node)
find_program(ORVEX_NPM npm)
if(ORVEX_SYSTEM_PYTHON AND ORVEX_NODE AND ORVEX_NPM)
  add_test(NAME server_node_client
    COMMAND ${ORVEX_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/clients/node_client_test.py
            $<TARGET_FILE:orvex-server-testhost> ${CMAKE_CURRENT_BINARY_DIR}/node-client)
  set_tests_properties(server_node_client PROPERTIES TIMEOUT 300)
endif()
