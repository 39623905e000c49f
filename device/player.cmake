# The simulated player is a QObject (its own properties over the player interface).
qt_wrap_cpp(_player_moc ${CMAKE_CURRENT_SOURCE_DIR}/include/PlayerMock.h TARGET orvex_device)
target_sources(orvex_device PRIVATE ${_player_moc})
