# The QObject classes declared here need their meta-object code (automoc is off project-wide).
qt_wrap_cpp(_device_moc ${CMAKE_CURRENT_SOURCE_DIR}/include/SystemMock.h TARGET orvex_device)
target_sources(orvex_device PRIVATE ${_device_moc})
