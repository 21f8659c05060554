# Every test source sees the printers that show Qt strings readably in
# GoogleTest's failure messages. The header is small and read as it stands:
# precompiling it once per test program cost more than it saved.
function(glimmerpad_test_printers target)
  target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/quillstone/tests/support/qt_printers.h)
endfunction()
