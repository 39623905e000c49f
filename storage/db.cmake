# Seed library database: built from the checked-in SQL script at build time and
# embedded as the resource ":/datamodel/orvexdb.db".
find_program(ORVEX_SQLITE3 sqlite3 REQUIRED)
set(_seed_sql ${CMAKE_CURRENT_SOURCE_DIR}/datamodel/orvexdb.sql)
set(_seed_db ${CMAKE_CURRENT_BINARY_DIR}/datamodel/orvexdb.db)
add_custom_command(
  OUTPUT ${_seed_db}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/datamodel
  COMMAND ${CMAKE_COMMAND} -E remove -f ${_seed_db} ${_seed_db}-journal
  COMMAND ${ORVEX_SQLITE3} -bail -batch -init /dev/null -cmd ".output /dev/null" ${_seed_db} ".read ${_seed_sql}"
  DEPENDS ${_seed_sql}
  COMMENT "Building the seed library database"
  VERBATIM)
set_source_files_properties(${_seed_db} PROPERTIES
  GENERATED TRUE
  QT_RESOURCE_ALIAS datamodel/orvexdb.db)
qt_add_resources(orvex_storage orvex_storage_seed
  PREFIX "/"
  FILES ${_seed_db})
