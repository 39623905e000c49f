# Catalogues: the Translator in-process, and the catalogue files against the sources.
orvex_add_test(NAME simulator_translator_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/translator_test.cpp
  LIBS orvex_simulator_test_support orvex_test_support orvex_simulator)

# Every English entry is finished, and lupdate over the sources finds exactly the
# messages the catalogues hold.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME simulator_catalogues
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_catalogues.py
          $<TARGET_FILE:Qt6::lupdate> ${PROJECT_SOURCE_DIR}/simulator)
