# The views against their physical floor (bench_views; compare.sh prints the ratios). Widgets:
# normal build only.
if(TARGET prompter_ui AND TARGET prompter_fake_device)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets WebSockets Pdf)
  add_executable(bench_views ${CMAKE_CURRENT_LIST_DIR}/bench_views.cpp)
  target_link_libraries(bench_views PRIVATE prompter_ui prompter_fake_device Qt6::Widgets Qt6::WebSockets Qt6::Pdf)
endif()
