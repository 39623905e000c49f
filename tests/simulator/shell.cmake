# In-process checks of the page and the window with a real virtual device and server, and
# the end-to-end checks of the program. All of them use the fixed ports 58080, 58888 and
# 58889: one ctest lock keeps them apart.

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network WebSockets Test)
if(NOT TARGET orvex_shell_fixture)
  add_library(orvex_shell_fixture OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/shell_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/shell_fixture.h)
  target_include_directories(orvex_shell_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR}
    ${PROJECT_SOURCE_DIR}/tests/server)
  target_link_libraries(orvex_shell_fixture PUBLIC orvex_simulator_test_support orvex_test_support
    orvex_simulator Qt6::Network Qt6::Test GTest::gtest)
endif()

# shell_port_test(NAME name SOURCES ... [ROOT CASES ...]): one GoogleTest program run under
# the ports lock, as one ctest. ROOT: each of the CASES (GoogleTest filters) is a ctest of its
# own, run inside a private mount namespace when the user may make one; a case that cannot
# run there reports itself skipped.
function(shell_port_test)
  cmake_parse_arguments(T "ROOT" "NAME" "SOURCES;CASES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE orvex_shell_fixture orvex_simulator_test_support
    orvex_test_support orvex_simulator Qt6::WebSockets Qt6::Test GTest::gtest)
  set(_env "QT_QPA_PLATFORM=offscreen;QT_MEDIA_BACKEND=ffmpeg")
  if(NOT T_ROOT)
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_CURRENT_LIST_DIR}/own_network.sh $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600 RESOURCE_LOCK ${ORVEX_FIXED_PORTS_LOCK}
      ENVIRONMENT "${_env}")
    return()
  endif()
  foreach(_case IN LISTS T_CASES)
    add_test(NAME ${T_NAME}.${_case}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/own_network.sh ${CMAKE_CURRENT_LIST_DIR}/in_mount_namespace.sh
              $<TARGET_FILE:${T_NAME}> --gtest_filter=${_case})
    set_tests_properties(${T_NAME}.${_case} PROPERTIES TIMEOUT 600 RESOURCE_LOCK ${ORVEX_FIXED_PORTS_LOCK}
      ENVIRONMENT "${_env}" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
endfunction()

shell_port_test(NAME simulator_page_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_test.cpp)
shell_port_test(NAME simulator_window_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp)
shell_port_test(NAME simulator_mount_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/mount_test.cpp ROOT
  CASES MountTest.RealVolumesAreFollowed MountTest.ExfatImage MountTest.CreationFailsOnReadOnlyAndFullSticks)
