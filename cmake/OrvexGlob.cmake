# orvex_glob_library(target dir LIBS...): a library made of every .cpp under dir/src,
# with dir/include public. Several people add files to these folders at once.
function(orvex_glob_library target dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/src/*.h)
  add_library(${target} STATIC ${_srcs})
  target_include_directories(${target} PUBLIC ${dir}/include PRIVATE ${dir}/src)
  target_link_libraries(${target} PUBLIC ${ARGN})
endfunction()

# Includes every *.cmake fragment of the current folder, in name order.
macro(orvex_include_fragments)
  file(GLOB _frags CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _frags)
  foreach(_f IN LISTS _frags)
    include(${_f})
  endforeach()
endmacro()
