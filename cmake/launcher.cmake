# Launcher executables: the launcher library, one entry object, the resources and an
# assembler file that embeds a package and its meta text into read-only data.
set(KORVALIN_LAUNCHER_MAIN ${PROJECT_SOURCE_DIR}/libs/portable/src/launcher/main_win.cpp)
set(KORVALIN_LAUNCHER_RC ${PROJECT_SOURCE_DIR}/libs/portable/resources/launcher.rc)
# windres' inputs are not scanned for what they include: each launcher names them.
set(KORVALIN_LAUNCHER_RC_INPUTS
  "${PROJECT_SOURCE_DIR}/libs/portable/resources/app.manifest;${PROJECT_SOURCE_DIR}/libs/portable/resources/korvalin.ico")

# korvalin_pack(<output> DIR <folder> EXE <relative path> [DEPENDS ...])
function(korvalin_pack output)
  cmake_parse_arguments(A "" "DIR;EXE" "DEPENDS" ${ARGN})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${KVPACK_HOST} pack ${A_DIR} --exe ${A_EXE} -o ${output}
    DEPENDS ${KVPACK_HOST_TARGET} ${A_DEPENDS}
    COMMENT "Packing ${A_DIR}"
    VERBATIM)
endfunction()

# korvalin_add_launcher(<target> OUTPUT_NAME <name> PACKAGE <file>
#                       [STAMP <decimal> | META_TEXT <text>] [DEPENDS ...])
# Without STAMP or META_TEXT the stamp follows the package's content.
function(korvalin_add_launcher target)
  cmake_parse_arguments(A "" "OUTPUT_NAME;PACKAGE;STAMP;META_TEXT" "DEPENDS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embed/${target})
  file(MAKE_DIRECTORY ${dir})
  set(meta ${dir}/meta.txt)
  if(DEFINED A_META_TEXT)
    file(WRITE ${meta} "${A_META_TEXT}")
  else()
    if(DEFINED A_STAMP AND NOT A_STAMP MATCHES "^[0-9]+$")
      message(FATAL_ERROR "stamp '${A_STAMP}' is not a decimal number")
    endif()
    add_custom_command(
      OUTPUT ${meta}
      COMMAND ${CMAKE_COMMAND} -DPACKAGE=${A_PACKAGE} -DOUTPUT=${meta} -DSTAMP=${A_STAMP}
              -P ${PROJECT_SOURCE_DIR}/cmake/write-meta.cmake
      DEPENDS ${A_PACKAGE} ${PROJECT_SOURCE_DIR}/cmake/write-meta.cmake ${A_DEPENDS}
      VERBATIM)
  endif()
  set(link_options ${dir}/link-options.rsp)
  add_custom_command(
    OUTPUT ${link_options}
    COMMAND ${CMAKE_COMMAND} -DPACKAGE=${A_PACKAGE} -DOUTPUT=${link_options}
            -P ${PROJECT_SOURCE_DIR}/cmake/write-link-options.cmake
    DEPENDS ${A_PACKAGE} ${PROJECT_SOURCE_DIR}/cmake/write-link-options.cmake ${A_DEPENDS}
    VERBATIM)
  set(EMBED_PACKAGE ${A_PACKAGE})
  set(EMBED_META ${meta})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/embed.S.in ${dir}/embed.S @ONLY)
  set_source_files_properties(${dir}/embed.S PROPERTIES OBJECT_DEPENDS "${A_PACKAGE};${meta}")
  set_source_files_properties(${KORVALIN_LAUNCHER_RC} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                              PROPERTIES OBJECT_DEPENDS "${KORVALIN_LAUNCHER_RC_INPUTS}")
  set_source_files_properties(${link_options} PROPERTIES HEADER_FILE_ONLY ON)
  add_executable(${target} WIN32 ${KORVALIN_LAUNCHER_MAIN} ${dir}/embed.S ${KORVALIN_LAUNCHER_RC} ${link_options})
  target_link_libraries(${target} PRIVATE korvalin_win)
  target_link_options(${target} PRIVATE -municode "@${link_options}")
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${link_options})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  if(A_DEPENDS)
    add_dependencies(${target} ${A_DEPENDS})
  endif()
endfunction()

# The product launcher, with the package chosen at configure time.
set(KORVALIN_APP_DIR "" CACHE PATH "Folder to pack into the launcher (default: the demo application)")
set(KORVALIN_APP_EXE "" CACHE STRING "Path of the program inside KORVALIN_APP_DIR")
set(KORVALIN_PACKAGE "" CACHE FILEPATH "A package file to embed as it is, instead of packing a folder")
set(KORVALIN_STAMP "" CACHE STRING "The built-in stamp (default: follows the package's content)")

if(KORVALIN_PACKAGE)
  get_filename_component(builtin_package ${KORVALIN_PACKAGE} ABSOLUTE)
  set(builtin_depends "")
elseif(KORVALIN_APP_DIR)
  if(NOT KORVALIN_APP_EXE)
    message(FATAL_ERROR "KORVALIN_APP_DIR needs KORVALIN_APP_EXE, the program's path inside it")
  endif()
  get_filename_component(app_dir ${KORVALIN_APP_DIR} ABSOLUTE)
  file(GLOB_RECURSE app_files CONFIGURE_DEPENDS ${app_dir}/*)
  set(builtin_package ${CMAKE_BINARY_DIR}/builtin.kvpkg)
  korvalin_pack(${builtin_package} DIR ${app_dir} EXE ${KORVALIN_APP_EXE} DEPENDS ${app_files})
  set(builtin_depends "")
else()
  set(builtin_package ${CMAKE_BINARY_DIR}/builtin.kvpkg)
  korvalin_pack(${builtin_package} DIR ${KORVALIN_DEMO_APP_DIR} EXE Brindlecastor.exe DEPENDS demo_app)
  set(builtin_depends "")
endif()
korvalin_add_launcher(korvalin_portable OUTPUT_NAME korvalin-portable PACKAGE ${builtin_package}
                      STAMP "${KORVALIN_STAMP}")
