# cmake -DPACKAGE=<file> -DOUTPUT=<file> -P write-link-options.cmake
# Writes the linker options that depend on the size of the package a launcher embeds, as a
# response file for the compiler driver.
#
# A package of 1 MiB or more gets a file alignment of one page. Wine maps a section from
# the file only when the section's file offset is page-aligned; otherwise it reads the
# whole section into private memory, which for a large package costs its full size in
# memory and the time to copy it at every start. Windows maps the image either way. The
# page alignment pads every section, about 30 KiB in all, so small packages keep the
# default 512 bytes.
file(SIZE "${PACKAGE}" size)
if(size GREATER_EQUAL 1048576)
  set(options "-Wl,--file-alignment,0x1000\n")
else()
  set(options "\n")
endif()
file(WRITE "${OUTPUT}.tmp" "${options}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
