# Catalogue and status records: folders, groups, instruments, media, scores, the naming and
# order helpers, the status records and the player state, on real library files, and the
# records served through the GraphQL library with the generated types.
if(TARGET orvex_storage)
  orvex_add_test(NAME catalogue_tests
    SOURCES
      catalogue_names_test.cpp
      catalogue_records_test.cpp
      catalogue_media_test.cpp
      catalogue_pdf_test.cpp
      catalogue_order_test.cpp
      catalogue_status_test.cpp
      catalogue_api_test.cpp
      apijson_test.cpp
    LIBS orvex_test_support orvex_storage Qt6::Core Qt6::Sql)
  target_include_directories(catalogue_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()
