# Slots, scenes, playlists and shows: order, lengths, links, copies, the show's play list, and
# the records served through the generated API types.
orvex_add_test(NAME library_show_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/slot_scene_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/playlist_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/show_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/show_api_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/list_answers_test.cpp
  LIBS orvex_library_test_support orvex_test_support orvex_library_query)
