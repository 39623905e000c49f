# The device API under libFuzzer with ASan and UBSan: documents and variables resolved against
# the service object on a small seeded library. The service gets coverage instrumentation too.
find_package(Qt6 REQUIRED COMPONENTS Core Sql)
if(TARGET orvex_device)
  # Dictionary: the field and argument names of the schema.
  set(_schema ${CMAKE_SOURCE_DIR}/schema/orvex.graphql)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_schema})
  file(READ ${_schema} _text)
  string(REGEX REPLACE "#[^\n]*" "" _text "${_text}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t]*[:(]" _names "${_text}")
  set(_words "")
  foreach(_n IN LISTS _names)
    string(REGEX REPLACE "[ \t]*[:(]$" "" _n "${_n}")
    list(APPEND _words ${_n})
  endforeach()
  list(REMOVE_DUPLICATES _words)
  set(_dict "")
  foreach(_w IN LISTS _words)
    string(APPEND _dict "\"${_w}\"\n")
  endforeach()
  set(DEVICE_FUZZ_DICT ${CMAKE_CURRENT_BINARY_DIR}/device_api.dict)
  file(WRITE ${DEVICE_FUZZ_DICT} "${_dict}")

  target_compile_options(orvex_device PRIVATE -fsanitize=fuzzer-no-link)
  orvex_add_fuzzer(NAME fuzz_device_api
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_device_api.cpp
    LIBS orvex_device orvex_storage Qt6::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus)
  target_compile_definitions(fuzz_device_api PRIVATE ORVEX_DEVICE_FUZZ_DICT="${DEVICE_FUZZ_DICT}")
endif()
