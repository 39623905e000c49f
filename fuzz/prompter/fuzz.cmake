# One frame text through the link's dispatch into the live song and the remote-control messages,
# the download through a recording seam, and every chord through the parser and the key mapping,
# under libFuzzer with ASan and UBSan. The library gets coverage instrumentation too.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Network WebSockets DBus)
target_compile_options(prompter_core PRIVATE -fsanitize=fuzzer-no-link)

orvex_add_fuzzer(NAME prompter_frame_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prompter_frame_fuzz.cpp
  LIBS prompter_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
