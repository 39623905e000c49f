# gqlrun: the test-only command that resolves one request read on stdin against a library folder,
# mirroring POST "/". Its ctest cases use the request files of requests/.
if(TARGET orvex_device)
  add_executable(gqlrun ${CMAKE_CURRENT_LIST_DIR}/gqlrun.cpp)
  target_link_libraries(gqlrun PRIVATE orvex_fake_player orvex_device orvex_storage Qt6::Core)
  add_test(NAME gqlrun.requests
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/gqlrun_test.sh $<TARGET_FILE:gqlrun> ${CMAKE_CURRENT_LIST_DIR}/requests)
endif()
