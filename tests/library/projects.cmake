# Projects and tracks: records, track list, deletion, sheets, scores, copy, merge and size,
# and the records served through the generated API types.
orvex_add_test(NAME library_project_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/track_record_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/project_record_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/project_sheets_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_content_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/project_delete_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/project_copy_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/project_api_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sqlite_rows_test.cpp
  LIBS orvex_library_test_support orvex_test_support orvex_library_query)
# The list reader is the library's own (not installed with its headers).
target_include_directories(library_project_tests PRIVATE ${CMAKE_SOURCE_DIR}/library/src)

# The test-only command that prints library records as JSON; not installed.
add_executable(libctl ${CMAKE_CURRENT_LIST_DIR}/libctl.cpp)
target_link_libraries(libctl PRIVATE orvex_library_query)
