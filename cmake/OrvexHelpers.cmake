# orvex_add_test(NAME name SOURCES ... LIBS ... [TIMEOUT s])
# One GoogleTest executable registered with ctest; GUI and media code run headless.
function(orvex_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Discovered tests take one value per property: a list of variables would be split on the
  # way and its second variable read as a property name, so each variable has its own property.
  if(T_ENV)
    message(FATAL_ERROR "orvex_add_test(${T_NAME}): ENV cannot reach discovered tests; set it in the test")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "QT_MEDIA_BACKEND=set:ffmpeg")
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
