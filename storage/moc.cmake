# The QObject interfaces declared here need their meta-object code (automoc is off project-wide).
qt_wrap_cpp(_storage_moc ${CMAKE_CURRENT_SOURCE_DIR}/include/ONetworkInterface.h TARGET orvex_storage)
target_sources(orvex_storage PRIVATE ${_storage_moc})
