# Position accuracy of the simulated player, run by hand (position.sh): the published progress
# against the frames the output wrote, over a whole project.
find_package(Qt6 REQUIRED COMPONENTS Core)
if(TARGET orvex_device)
  add_executable(bench_player_position ${CMAKE_CURRENT_LIST_DIR}/bench_player_position.cpp)
  target_link_libraries(bench_player_position PRIVATE orvex_device orvex_audio orvex_storage Qt6::Core)
endif()
