# Google's Brotli C library, compiled from the sources that scripts/setup fetched from
# Debian's source package into .deps/brotli.
set(KORVALIN_BROTLI_DIR "${PROJECT_SOURCE_DIR}/.deps/brotli" CACHE PATH "Brotli source tree")
if(NOT EXISTS "${KORVALIN_BROTLI_DIR}/c/include/brotli/decode.h")
  message(FATAL_ERROR "Brotli sources not found in ${KORVALIN_BROTLI_DIR}: run scripts/setup first")
endif()
file(GLOB brotli_common_sources "${KORVALIN_BROTLI_DIR}/c/common/*.c")
file(GLOB brotli_dec_sources "${KORVALIN_BROTLI_DIR}/c/dec/*.c")
file(GLOB brotli_enc_sources "${KORVALIN_BROTLI_DIR}/c/enc/*.c")
if(WIN32)
  # Windows programs carry the static dictionary compressed, 54 KB less in every launcher:
  # libs/portable/common/src/brotli_dictionary_win.c takes the place of Brotli's
  # dictionary.c in the decoder library (which the encoder then links too) and unpacks
  # what cmake/brotli-dictionary.py made from it on first use.
  find_program(KORVALIN_BROTLI_TOOL brotli REQUIRED)
  set(dictionary_source "${KORVALIN_BROTLI_DIR}/c/common/dictionary.c")
  list(FILTER brotli_common_sources EXCLUDE REGEX "/dictionary\\.c$")
  set(compressed_dictionary "${CMAKE_BINARY_DIR}/brotli-dictionary.br")
  add_custom_command(
    OUTPUT ${compressed_dictionary}
    COMMAND ${KORVALIN_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/brotli-dictionary.py ${dictionary_source}
            ${KORVALIN_BROTLI_TOOL} ${compressed_dictionary}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/brotli-dictionary.py ${dictionary_source}
    COMMENT "Compressing Brotli's static dictionary"
    VERBATIM)
  set(dictionary_glue "${PROJECT_SOURCE_DIR}/libs/portable/common/src/brotli_dictionary_win.c")
  set_source_files_properties(${dictionary_glue} PROPERTIES
    COMPILE_DEFINITIONS "KORVALIN_BROTLI_DICTIONARY=\"${compressed_dictionary}\""
    INCLUDE_DIRECTORIES "${KORVALIN_BROTLI_DIR}/c"
    OBJECT_DEPENDS ${compressed_dictionary}
    # mingw's GCC puts zero-initialised variables into file-backed .data$ sections under
    # -fdata-sections; without it, the 310 KiB of static buffers stay in .bss.
    COMPILE_OPTIONS -fno-data-sections)
  set_source_files_properties(${compressed_dictionary} PROPERTIES HEADER_FILE_ONLY TRUE)
  list(APPEND brotli_dec_sources ${dictionary_glue} ${compressed_dictionary})
endif()
add_library(brotli_common STATIC ${brotli_common_sources})
target_include_directories(brotli_common PUBLIC "${KORVALIN_BROTLI_DIR}/c/include")
add_library(brotli_dec STATIC ${brotli_dec_sources})
target_link_libraries(brotli_dec PUBLIC brotli_common)
add_library(brotli_enc STATIC ${brotli_enc_sources})
target_link_libraries(brotli_enc PUBLIC brotli_common)
if(WIN32)
  target_link_libraries(brotli_enc PUBLIC brotli_dec)  # the dictionary
endif()
set(KORVALIN_THIRD_PARTY_TARGETS brotli_common brotli_dec brotli_enc)  # no korvalin_warnings
foreach(t IN LISTS KORVALIN_THIRD_PARTY_TARGETS)
  set_target_properties(${t} PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${t} PRIVATE -w)
  if(NOT WIN32)
    # Third-party code: keep the sanitizers' attention on our own code unless fuzzing.
    target_compile_options(${t} PRIVATE -O2)
  elseif(NOT t STREQUAL "brotli_enc")
    target_compile_options(${t} PRIVATE ${KORVALIN_HOT_CODE_OPTIONS})
  endif()
  if(KORVALIN_SANITIZE)
    # On x86-64 Brotli reads unaligned words through plain pointer casts, on purpose.
    target_compile_options(${t} PRIVATE -fno-sanitize=alignment)
  endif()
endforeach()
