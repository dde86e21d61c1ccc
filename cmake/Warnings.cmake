# The project builds warning-free with these.
function(zelvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
