# The connection wrapper asks SQLite whether a transaction is open before keeping a connection.
find_package(SQLite3 REQUIRED)
target_link_libraries(orvex_storage PRIVATE SQLite::SQLite3)
