# The project builds warning-free with these; CI makes every warning an error.
option(ZELVO_WERROR "Treat compiler warnings as errors" OFF)
function(zelvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZELVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12's optimiser reports a false overlap in libstdc++'s own string concatenation
  # (GCC bug 105651: "accessing 9223372036854775810 or more bytes") and a false overflow in
  # vector::insert of a byte range (GCC bug 106199: "writing 1 or more bytes into a region
  # of size 0") and a false out-of-bounds copy when such an insert grows a small vector
  # (GCC bug 107852: "offset 4 is out of the bounds [0, 4]"), only in optimised builds; none
  # says anything about this project's code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow -Wno-array-bounds)
  endif()
endfunction()
