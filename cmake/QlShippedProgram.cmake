# The program a user downloads carries no debug information. A linked image
# holds the DWARF of the C runtime and of libstdc++ and a COFF symbol table of
# every function: together two fifths of the file, of use only when a crash is
# read. They go to <program>.debug beside the program in the build tree, which
# crash analysis loads against the shipped program (gdb and objdump find it
# through the program's .gnu_debuglink section, which names it and holds its
# CRC), and the program itself keeps only what runs.
#
# Sections that nothing references are dropped at link time: ld.lld drops
# the inline and template functions nothing calls, with their unwind entries,
# and the objects of the static libraries that nothing calls. A function of
# its own section (-ffunction-sections) is not dropped all the same: ld.lld
# keeps every section that is not a COMDAT, and the program grew with it.
#
# The size of the image as linked, before the split, is kept in
# <program>.linked-size for the benches to show beside the shipped one.
#   ql_shipped_program(<target>)

# Run as a script (cmake -P) by the step after the link: writes the size.
if(CMAKE_SCRIPT_MODE_FILE AND QL_SIZE_OF)
  file(SIZE "${QL_SIZE_OF}" _size)
  file(WRITE "${QL_SIZE_TO}" "${_size}\n")
  return()
endif()

function(ql_shipped_program target)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "ql_shipped_program: no objcopy for this toolchain")
  endif()
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  set(exe $<TARGET_FILE_NAME:${target}>)
  set(debug $<TARGET_FILE_BASE_NAME:${target}>.debug)
  # In the program's own folder, so the link names the file without a path.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DQL_SIZE_OF=${exe} -DQL_SIZE_TO=${exe}.linked-size
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${exe} ${debug}
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${debug} ${exe}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Splitting the debug information of ${target} into ${debug}"
    VERBATIM)
endfunction()
