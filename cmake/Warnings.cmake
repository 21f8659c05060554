# Warnings for our own targets. Third-party headers come in as system includes.
function(glimmerpad_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()
