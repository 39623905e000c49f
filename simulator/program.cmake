# The main window, the simulator page and the program itself: build/simulator/orvex-virtual,
# beside its translations/ folder.
find_package(Qt6 REQUIRED COMPONENTS WebSockets)
qt_wrap_cpp(_program_moc
  ${CMAKE_CURRENT_SOURCE_DIR}/include/MainWindow.h
  ${CMAKE_CURRENT_SOURCE_DIR}/include/SimulatorForm.h
  TARGET orvex_simulator)
target_sources(orvex_simulator PRIVATE ${_program_moc})
target_link_libraries(orvex_simulator PUBLIC Qt6::WebSockets)

add_executable(orvex-virtual ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(orvex-virtual PRIVATE orvex_simulator)
add_dependencies(orvex-virtual orvex_simulator_framework_translations)
# The media tools the library runs are looked up beside the program.
if(COMMAND orvex_place_media_tools)
  orvex_place_media_tools(orvex-virtual)
endif()

# The wizard's pages as pictures, for scripts/screenshots.sh.
add_executable(orvex_simulator_wizard_shots ${CMAKE_CURRENT_SOURCE_DIR}/tools/wizard_shots.cpp)
target_link_libraries(orvex_simulator_wizard_shots PRIVATE orvex_simulator)
