# The file API's input paths without sockets: the multipart collector with each route's field
# decisions and the restore file names against a temporary data folder, and the byte ranges
# from the library's parser through their resolution.
orvex_add_fuzzer(NAME upload_fields
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload_fields_fuzz.cpp
  LIBS orvex_server
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/upload_fields)
target_include_directories(upload_fields PRIVATE ${CMAKE_SOURCE_DIR}/server/src)
orvex_add_fuzzer(NAME byte_ranges
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/byte_ranges_fuzz.cpp
  LIBS orvex_server
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/byte_ranges)
