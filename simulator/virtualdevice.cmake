# The virtual device's meta-object code.
qt_wrap_cpp(_virtual_device_moc ${CMAKE_CURRENT_SOURCE_DIR}/include/VirtualDevice.h TARGET orvex_simulator)
target_sources(orvex_simulator PRIVATE ${_virtual_device_moc})
