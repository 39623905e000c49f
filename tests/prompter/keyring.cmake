# The real keychain: the whole program runs inside with-keyring.sh (a private session bus with an
# unlocked GNOME keyring), one process for all its tests. Normal build only: the Secret Service
# client libraries report leaks under LeakSanitizer.
if(TARGET prompter_ui AND NOT ORVEX_SANITIZE)
  # The stand-in screen saver service, shared with the home page's bus test.
  add_library(prompter_fake_screensaver STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_screensaver.h)
  qt_wrap_cpp(_saver_moc ${CMAKE_CURRENT_LIST_DIR}/fake_screensaver.h TARGET prompter_fake_screensaver)
  target_sources(prompter_fake_screensaver PRIVATE ${_saver_moc})
  target_include_directories(prompter_fake_screensaver PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(prompter_fake_screensaver PUBLIC Qt6::Core Qt6::DBus)
  add_executable(prompter_keyring_tests ${CMAKE_CURRENT_LIST_DIR}/keyring_test.cpp)
  target_link_libraries(prompter_keyring_tests PRIVATE prompter_test_support prompter_core prompter_fake_screensaver Qt6::DBus Qt6::Test GTest::gtest)
  target_compile_definitions(prompter_keyring_tests PRIVATE
    PROMPTER_EXE="$<TARGET_FILE:prompter>" FAKE_DEVICE_EXE="$<TARGET_FILE:fake-device>")
  add_dependencies(prompter_keyring_tests prompter fake-device)
  add_test(NAME prompter_keyring_tests
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/with-keyring.sh $<TARGET_FILE:prompter_keyring_tests>)
  set_tests_properties(prompter_keyring_tests PROPERTIES TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
