# The HTTP file API end to end through the harness: curl as the client, ffmpeg and ffprobe for
# fixtures and checks.
if(ORVEX_SYSTEM_PYTHON)
  add_test(NAME virtual_harness_file_api
    COMMAND ${ORVEX_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/files_test.py $<TARGET_FILE:orvex-virtual-harness>)
  set_tests_properties(virtual_harness_file_api PROPERTIES TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
