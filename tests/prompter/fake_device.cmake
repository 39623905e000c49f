# The stand-in playback device: a library for in-process tests and the fake-device program for
# black-box runs, screenshots and trying the prompter without hardware.
add_library(prompter_fake_device STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_device/fake_device.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/fake_device/fake_device.h)
target_include_directories(prompter_fake_device PUBLIC ${CMAKE_CURRENT_LIST_DIR}/fake_device)
target_link_libraries(prompter_fake_device PUBLIC Qt6::Core Qt6::Gui Qt6::Network)
qt_wrap_cpp(_fake_moc ${CMAKE_CURRENT_LIST_DIR}/fake_device/fake_device.h TARGET prompter_fake_device)
target_sources(prompter_fake_device PRIVATE ${_fake_moc})

add_executable(fake-device ${CMAKE_CURRENT_LIST_DIR}/fake_device/main.cpp)
target_link_libraries(fake-device PRIVATE prompter_fake_device)

# Shared test helpers: Qt application set-up in a temporary home, console capture, waits.
add_library(prompter_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/test_support.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/test_support.h)
target_include_directories(prompter_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(prompter_test_support PUBLIC prompter_core prompter_fake_device Qt6::Test GTest::gtest)
