# The click-track generator: beats tables, sounds, refusals and concurrent use.
find_package(Qt6 REQUIRED COMPONENTS Core)
orvex_add_test(NAME device_click_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/click_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/click_beats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/click_sounds.cpp
    ${CMAKE_CURRENT_LIST_DIR}/click_refusals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/click_concurrency.cpp
  LIBS orvex_device orvex_audio Qt6::Core)
