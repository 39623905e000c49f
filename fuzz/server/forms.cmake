# The small inputs that reach the program from outside besides the file API: the form fields of
# "/link" and "/unlink" (a whole request through the library's parsing and the route table,
# without a socket), and the text frames of the IPC socket. The IPC command reader is the shell's
# own source, compiled in here because the shell is not built under the sanitizers.
find_package(Qt6 REQUIRED COMPONENTS Core)
orvex_add_fuzzer(NAME link_form_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_form_fuzz.cpp
  LIBS orvex_server_test_support
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/link_form)
orvex_add_fuzzer(NAME ipc_frames_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipc_frames_fuzz.cpp
          ${CMAKE_SOURCE_DIR}/simulator/src/IpcCommands.cpp
          ${CMAKE_SOURCE_DIR}/simulator/src/Translator.cpp
  LIBS Qt6::Core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/ipc_frames)
target_include_directories(ipc_frames_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/simulator/include)
