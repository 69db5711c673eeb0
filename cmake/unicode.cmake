# Unicode tables (full lower-case mapping, simple case folding, White_Space, Cased,
# Case_Ignorable) generated at build time from Debian's unicode-data files; nothing of them
# is kept in the repository.
set(KORVALIN_UNICODE_DIR /usr/share/unicode CACHE PATH "Unicode Character Database")
set(KORVALIN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(KORVALIN_UNICODE_TABLES ${KORVALIN_GENERATED_DIR}/unicode_tables.inc)
set(unicode_generator ${PROJECT_SOURCE_DIR}/scripts/gen-unicode-tables)
add_custom_command(
  OUTPUT ${KORVALIN_UNICODE_TABLES}
  COMMAND ${KORVALIN_PYTHON} ${unicode_generator} --unicode-dir ${KORVALIN_UNICODE_DIR}
          -o ${KORVALIN_UNICODE_TABLES}
  DEPENDS ${unicode_generator}
          ${KORVALIN_UNICODE_DIR}/UnicodeData.txt
          ${KORVALIN_UNICODE_DIR}/SpecialCasing.txt
          ${KORVALIN_UNICODE_DIR}/CaseFolding.txt
          ${KORVALIN_UNICODE_DIR}/PropList.txt
          ${KORVALIN_UNICODE_DIR}/DerivedCoreProperties.txt
  COMMENT "Generating Unicode tables"
  VERBATIM)
add_custom_target(unicode_tables DEPENDS ${KORVALIN_UNICODE_TABLES})
