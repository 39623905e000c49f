# The harness every device-service test builds on: a thread standing in for the GUI thread, the
# simulated network and system, the service object and its operations on a prepared library.
if(TARGET orvex_device)
  # The recording player, shared with gqlrun.
  add_library(orvex_fake_player STATIC ${CMAKE_CURRENT_LIST_DIR}/FakePlayer.cpp ${CMAKE_CURRENT_LIST_DIR}/FakePlayer.h)
  target_include_directories(orvex_fake_player PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(orvex_fake_player PUBLIC orvex_device Qt6::Core)

  add_library(orvex_device_harness STATIC
    ${CMAKE_CURRENT_LIST_DIR}/DeviceHarness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceHarness.h)
  target_include_directories(orvex_device_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(orvex_device_harness PUBLIC orvex_fake_player orvex_test_support orvex_device orvex_storage
    Qt6::Core Qt6::Sql GTest::gtest)
endif()
