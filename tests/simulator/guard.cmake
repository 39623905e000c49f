# Single-instance guard: a helper process holds the segment, ends normally or is killed.
add_executable(simulator_guard_holder ${CMAKE_CURRENT_LIST_DIR}/guard_holder.cpp)
target_link_libraries(simulator_guard_holder PRIVATE orvex_simulator)
orvex_add_test(NAME simulator_guard_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/guard_test.cpp
  LIBS orvex_simulator_test_support orvex_test_support orvex_simulator)
target_compile_definitions(simulator_guard_tests PRIVATE
  GUARD_HOLDER="$<TARGET_FILE:simulator_guard_holder>")
add_dependencies(simulator_guard_tests simulator_guard_holder)
