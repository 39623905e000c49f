# orvex_add_test(NAME name SOURCES ... LIBS ... [TIMEOUT s] [ENV k=v ...])
# One GoogleTest executable registered with ctest; GUI and media code run headless.
function(orvex_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The environment is set on the command line (cmake -E env) that discovery and every test run
  # through: a list given to the discovered tests' ENVIRONMENT property is split on the way and
  # its second variable taken for a property name.
  set(_run ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen QT_MEDIA_BACKEND=ffmpeg)
  list(APPEND _run ${T_ENV})
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${_run}")
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# orvex_add_fuzzer(NAME name SOURCES ... LIBS ... [CORPUS dir])
function(orvex_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set_property(GLOBAL APPEND PROPERTY ORVEX_FUZZERS "${F_NAME}|${F_CORPUS}")
endfunction()
