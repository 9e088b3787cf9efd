# Run by `cmake --install`: writes the desktop entry with the installed program's full path.
# In: tarnwick_bindir (absolute, or relative to the prefix), tarnwick_desktop_in, tarnwick_desktop_out.
if(IS_ABSOLUTE "${tarnwick_bindir}")
  set(program "${tarnwick_bindir}/tarnwick")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${tarnwick_bindir}/tarnwick")
endif()
# An Exec argument in double quotes escapes \ " ` $ with a backslash and doubles %; the entry's
# string syntax then escapes every backslash once more. A line break cannot be written at all.
if(program MATCHES "[\n\r]")
  message(FATAL_ERROR "The install path cannot be written into a desktop entry: ${program}")
endif()
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "\"" "\\\"" program "${program}")
string(REPLACE "`" "\\`" program "${program}")
string(REPLACE "$" "\\$" program "${program}")
string(REPLACE "%" "%%" program "${program}")
string(REPLACE "\\" "\\\\" program "${program}")
set(TARNWICK_EXEC "\"${program}\"")
configure_file("${tarnwick_desktop_in}" "${tarnwick_desktop_out}" @ONLY)
