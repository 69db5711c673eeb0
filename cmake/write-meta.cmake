# cmake -DPACKAGE=<file> -DOUTPUT=<file> [-DSTAMP=<decimal>] -P write-meta.cmake
# Writes the built-in meta text "timestamp = N" CR LF. Without STAMP, N is taken from the
# package's MD5, so it changes whenever the embedded package's content changes.
if(NOT DEFINED STAMP OR STAMP STREQUAL "")
  file(MD5 "${PACKAGE}" digest)
  string(SUBSTRING "${digest}" 0 13 head)
  math(EXPR STAMP "0x${head}" OUTPUT_FORMAT DECIMAL)
  if(STAMP EQUAL 0)
    set(STAMP 1)
  endif()
endif()
file(WRITE "${OUTPUT}.tmp" "timestamp = ${STAMP}\r\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
