# Meta-object code of the player interface. Its header lives with the storage records, but its
# invokable methods take and answer library records by value, so the generated code is compiled
# here, after LibraryTypes.h has made every one of them complete.
qt_wrap_cpp(_library_moc ${CMAKE_CURRENT_SOURCE_DIR}/../storage/include/OPlayerInterface.h
  TARGET orvex_library
  OPTIONS -bLibraryTypes.h)
target_sources(orvex_library PRIVATE ${_library_moc})
