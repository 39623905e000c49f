# The records that read many rows step through SQLite themselves on the wrapper's connection.
find_package(SQLite3 REQUIRED)
target_link_libraries(orvex_library PRIVATE SQLite::SQLite3)
