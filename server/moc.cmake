# Meta-object code of the QObject classes (automoc is off project-wide).
qt_wrap_cpp(_server_moc
  ${CMAKE_CURRENT_SOURCE_DIR}/include/WebServer.h
  ${CMAKE_CURRENT_SOURCE_DIR}/include/GQLWebSocketServer.h
  TARGET orvex_server)
target_sources(orvex_server PRIVATE ${_server_moc})
