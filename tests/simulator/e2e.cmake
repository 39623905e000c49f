# End-to-end checks: the real program under offscreen in a private folder, driven through
# its IPC socket (Debian's python3 with python3-websockets), its HTTP port and its log.
add_executable(simulator_make_device ${CMAKE_CURRENT_LIST_DIR}/make_device.cpp)
target_link_libraries(simulator_make_device PRIVATE orvex_simulator)
find_program(ORVEX_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(_e2e_checks
  Entry.test_first_run Entry.test_language Entry.test_missing_catalogues Entry.test_single_instance
  Entry.test_log_folder_cannot_be_made
  Ipc.test_listening_addresses_and_origins Ipc.test_origin_table Ipc.test_frames_on_one_connection
  Ipc.test_second_client_and_disconnect Ipc.test_broken_frames Ipc.test_ipc_port_taken
  Descriptors.test_bad_descriptors Removal.test_stick_removed_mid_upload
  Ending.test_stop_signals_end_as_quit_does Ending.test_second_signal_ends_at_once
  Ending.test_quit_during_slow_upload)
set(_e2e_env "ORVEX_VIRTUAL=$<TARGET_FILE:orvex-virtual>"
  "ORVEX_MAKE_DEVICE=$<TARGET_FILE:simulator_make_device>" "PYTHONDONTWRITEBYTECODE=1")
foreach(_check IN LISTS _e2e_checks)
  add_test(NAME simulator_e2e.${_check}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/own_network.sh ${ORVEX_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/e2e_test.py -v ${_check})
  set_tests_properties(simulator_e2e.${_check} PROPERTIES TIMEOUT 300
    RESOURCE_LOCK ${ORVEX_FIXED_PORTS_LOCK} ENVIRONMENT "${_e2e_env}" SKIP_REGULAR_EXPRESSION "skipped '")
endforeach()
# Mounts: inside a private mount namespace when the user may make one, skipped otherwise.
add_test(NAME simulator_e2e.ReadOnly.test_read_only_volume
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/own_network.sh ${CMAKE_CURRENT_LIST_DIR}/in_mount_namespace.sh ${ORVEX_SYSTEM_PYTHON}
          ${CMAKE_CURRENT_LIST_DIR}/e2e_test.py -v ReadOnly.test_read_only_volume)
set_tests_properties(simulator_e2e.ReadOnly.test_read_only_volume PROPERTIES TIMEOUT 300
  RESOURCE_LOCK ${ORVEX_FIXED_PORTS_LOCK} ENVIRONMENT "${_e2e_env}" SKIP_REGULAR_EXPRESSION "skipped '")
# On a real X server with a tray: trayer under Xvfb, windows seen through xdotool and xwininfo.
find_program(ORVEX_XVFB_RUN xvfb-run)
if(ORVEX_XVFB_RUN)
  add_test(NAME simulator_e2e.Tray.test_tray_and_window
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/own_network.sh ${ORVEX_XVFB_RUN} -a -s "-screen 0 1280x800x24"
            ${ORVEX_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/tray_test.py -v)
  set_tests_properties(simulator_e2e.Tray.test_tray_and_window PROPERTIES TIMEOUT 300
    RESOURCE_LOCK ${ORVEX_FIXED_PORTS_LOCK} ENVIRONMENT "${_e2e_env}" SKIP_REGULAR_EXPRESSION "skipped '")
endif()
