# Launcher executables: the launcher's entry point and resources, compiled once and linked
# into every launcher, the launcher library, and the package and meta text it carries in
# read-only data (korvalin_embed).

# The resources (manifest, icon, version record), also for test programs that need the
# launcher's manifest. windres' inputs are not scanned for what they include: named here.
add_library(korvalin_launcher_resources OBJECT ${PROJECT_SOURCE_DIR}/libs/portable/resources/launcher.rc)
set_source_files_properties(${PROJECT_SOURCE_DIR}/libs/portable/resources/launcher.rc
  TARGET_DIRECTORY korvalin_launcher_resources PROPERTIES OBJECT_DEPENDS
  "${PROJECT_SOURCE_DIR}/libs/portable/resources/app.manifest;${PROJECT_SOURCE_DIR}/libs/portable/resources/korvalin.ico")

# The entry point, which expects the embedded korvalin_builtin_package and _meta symbols,
# and how a launcher ends on a failure nothing handles.
add_library(korvalin_launcher_main OBJECT ${PROJECT_SOURCE_DIR}/libs/portable/launcher/src/main_win.cpp
                                          ${PROJECT_SOURCE_DIR}/libs/portable/launcher/src/fatal_win.cpp)
target_link_libraries(korvalin_launcher_main PUBLIC korvalin_launcher korvalin_common)

# The packer's Brotli quality and window for korvalin_pack (the product launcher's package
# among others).
set(KORVALIN_QUALITY 11 CACHE STRING "Brotli quality of packed files, 0-11")
set(KORVALIN_WINDOW 24 CACHE STRING "Brotli window of packed files, 10-24 (bits; 24: 16 MiB)")
if(NOT KORVALIN_QUALITY MATCHES "^([0-9]|1[01])$" OR NOT KORVALIN_WINDOW MATCHES "^(1[0-9]|2[0-4])$")
  message(FATAL_ERROR "KORVALIN_QUALITY must be 0-11 and KORVALIN_WINDOW 10-24, not ${KORVALIN_QUALITY} and ${KORVALIN_WINDOW}")
endif()

# korvalin_pack(<output> DIR <folder> EXE <relative path> [QUALITY 0-11] [WINDOW 10-24]
#               [DEPENDS ...])
# QUALITY and WINDOW default to KORVALIN_QUALITY and KORVALIN_WINDOW. The streams are kept
# in the build folder's stream cache, so a repack compresses only the files that changed.
function(korvalin_pack output)
  cmake_parse_arguments(A "" "DIR;EXE;QUALITY;WINDOW" "DEPENDS" ${ARGN})
  if(NOT DEFINED A_QUALITY)
    set(A_QUALITY ${KORVALIN_QUALITY})
  endif()
  if(NOT DEFINED A_WINDOW)
    set(A_WINDOW ${KORVALIN_WINDOW})
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${KVPACK_HOST} pack ${A_DIR} --exe ${A_EXE} -o ${output} --quality ${A_QUALITY} --window ${A_WINDOW}
            --cache ${CMAKE_BINARY_DIR}/kvpack-cache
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
  set_source_files_properties(${link_options} PROPERTIES HEADER_FILE_ONLY ON)
  add_executable(${target} WIN32 ${link_options})
  korvalin_embed(${target} SECTION kvpkg MARKER ${KORVALIN_BUILTIN_PACKAGE_MARKER}
                 SYMBOLS korvalin_builtin_package=${A_PACKAGE} korvalin_builtin_meta=${meta})
  target_link_libraries(${target} PRIVATE korvalin_launcher_main korvalin_launcher_resources)
  target_link_options(${target} PRIVATE -municode "@${link_options}")
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${link_options} OUTPUT_NAME ${A_OUTPUT_NAME})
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

# Branding of the product launcher. The defaults are what libs/portable/resources/launcher.rc
# gives every launcher (e2e_brand_cmake checks that they agree). A value that differs is
# written into the linked launcher by the build machine's kvpack brand, so the launchers
# keep sharing one resource object whatever the branding.
set(korvalin_default_icon ${PROJECT_SOURCE_DIR}/libs/portable/resources/korvalin.ico)
set(korvalin_default_name "korvalin portable")
set(KORVALIN_ICON ${korvalin_default_icon} CACHE FILEPATH "The launcher's icon (.ico, every size in it)")
set(KORVALIN_VERSION ${PROJECT_VERSION} CACHE STRING "File and product version, a.b.c or a.b.c.d")
set(KORVALIN_PRODUCT_NAME ${korvalin_default_name} CACHE STRING "The version record's ProductName")
set(KORVALIN_COMPANY "" CACHE STRING "The version record's CompanyName (default: none)")
set(KORVALIN_DESCRIPTION ${korvalin_default_name} CACHE STRING "The version record's FileDescription")
set(KORVALIN_OUTPUT_NAME korvalin-portable CACHE STRING "The launcher's file name, without .exe")

korvalin_add_launcher(korvalin_portable OUTPUT_NAME ${KORVALIN_OUTPUT_NAME} PACKAGE ${builtin_package}
                      STAMP "${KORVALIN_STAMP}")

# The stub: the launcher with the empty package (no entries, no program). A package
# attached to it (kvpack attach, kvpack bundle) is the whole application. Its stamp follows
# the empty package, so it is the same in every build: an application moved to a newer
# stub refreshes its install instead of installing afresh.
set(korvalin_stub_package ${CMAKE_BINARY_DIR}/stub.kvpkg)
file(WRITE ${korvalin_stub_package} "korvalinkorvalin")
korvalin_add_launcher(korvalin_stub OUTPUT_NAME korvalin-stub PACKAGE ${korvalin_stub_package})
# Where kvpack bundle looks for it beside <prefix>/bin/kvpack (stub_candidates in
# tools/kvpack/bundle.h).
install(TARGETS korvalin_stub RUNTIME DESTINATION share/korvalin)

# korvalin_attach_launcher(<target> OUTPUT_NAME <name> PACKAGE <file> [FORCE] [DEPENDS ...])
# A launcher made without linking: the stub with <file> attached as its KVPKG resource by
# the build machine's kvpack. It runs as a launcher linked with that package would, except
# that its stamp is the stub's, it has no built-in program to merge a resource over (a
# plain attach onto it replaces the package) and kvpack sees a resource, not a built-in
# package. FORCE attaches a package kvpack would refuse (unsafe names, a missing program),
# for tests of what the launcher does with one. Rebuilt when the stub or the package changes, so that an edit of the launcher's
# code links the stub once instead of every such launcher. <target> is an imported
# executable: $<TARGET_FILE:<target>> names the file; <target>_attach makes it.
function(korvalin_attach_launcher target)
  cmake_parse_arguments(A "FORCE" "OUTPUT_NAME;PACKAGE" "DEPENDS" ${ARGN})
  if(NOT A_OUTPUT_NAME OR NOT A_PACKAGE)
    message(FATAL_ERROR "korvalin_attach_launcher(${target}): needs OUTPUT_NAME <name> and PACKAGE <file>")
  endif()
  set(output ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${A_OUTPUT_NAME}.exe)
  set(force "")
  if(A_FORCE)
    set(force --force)
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${KVPACK_HOST} attach $<TARGET_FILE:korvalin_stub> ${A_PACKAGE} -o ${output} ${force}
    DEPENDS korvalin_stub ${A_PACKAGE} ${KVPACK_HOST_TARGET} ${A_DEPENDS}
    COMMENT "Attaching ${A_OUTPUT_NAME}'s package to the stub"
    VERBATIM)
  add_custom_target(${target}_attach ALL DEPENDS ${output})
  add_executable(${target} IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${output})
endfunction()

# The product launcher's app id (package/launcher_settings.h): with one, it installs into
# %LOCALAPPDATA%\<app id, lower case> and keeps to that folder, and carries the settings
# resource KVSETTINGS (name modes on, as without one). Empty: no settings resource, the
# folder named for the program. What can be told here is refused here; the build's
# `kvpack verify` of the linked launcher then applies the launcher's own rule (is_app_id).
set(KORVALIN_APP_ID "" CACHE STRING "The launcher's app id, its install folder's name (default: none, named for the program)")
if(NOT KORVALIN_APP_ID STREQUAL "")
  string(LENGTH "${KORVALIN_APP_ID}" app_id_length)
  string(TOLOWER "${KORVALIN_APP_ID}" app_id_lower)
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 app_id_controls)
  set(app_id_problem "")
  if(app_id_length GREATER 128)
    set(app_id_problem "is longer than 128 bytes")
  elseif(KORVALIN_APP_ID MATCHES "[/\\]")
    set(app_id_problem "holds '/' or '\\': an app id is one folder name")
  elseif(KORVALIN_APP_ID MATCHES "[<>:\"|?*${app_id_controls}]")
    set(app_id_problem "holds a character Windows does not allow in a folder name (a control character or one of < > : \" | ? *)")
  elseif(KORVALIN_APP_ID MATCHES "^[ \t]|[ \t.]$")
    set(app_id_problem "begins or ends with a blank, or ends with a dot, which Windows drops from a folder name")
  elseif(app_id_lower MATCHES "^(con|prn|aux|nul|conin\\$|conout\\$|com[1-9]|lpt[1-9])([ .].*)?$")
    set(app_id_problem "is a name Windows keeps for a device (CON, PRN, AUX, NUL, COM1, LPT1, ...)")
  elseif(app_id_lower MATCHES "^(meta\\.toml|~korvalin-meta\\.tmp|~korvalin-partial\\.tmp)$")
    set(app_id_problem "is a name the launcher keeps for its own files in the install folder (meta.toml, ~korvalin-*.tmp)")
  endif()
  if(app_id_problem)
    message(FATAL_ERROR "KORVALIN_APP_ID: the app id \"${KORVALIN_APP_ID}\" ${app_id_problem}")
  endif()
  set(settings_dir ${CMAKE_CURRENT_BINARY_DIR}/embed/korvalin_portable)
  file(MAKE_DIRECTORY ${settings_dir})
  file(WRITE ${settings_dir}/settings.txt "version = 1\napp_id = ${KORVALIN_APP_ID}\nname_modes = on\n")
  file(WRITE ${settings_dir}/settings.rc "KVSETTINGS RCDATA \"${settings_dir}/settings.txt\"\n")
  set_source_files_properties(${settings_dir}/settings.rc PROPERTIES OBJECT_DEPENDS ${settings_dir}/settings.txt)
  target_sources(korvalin_portable PRIVATE ${settings_dir}/settings.rc)
  add_custom_command(TARGET korvalin_portable POST_BUILD
    COMMAND ${KVPACK_HOST} verify --quiet $<TARGET_FILE:korvalin_portable>
    COMMENT "Checking the settings of $<TARGET_FILE_NAME:korvalin_portable>"
    VERBATIM)
  add_dependencies(korvalin_portable ${KVPACK_HOST_TARGET})
endif()

get_filename_component(korvalin_icon ${KORVALIN_ICON} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
if(NOT EXISTS ${korvalin_icon} OR IS_DIRECTORY ${korvalin_icon})
  message(FATAL_ERROR "KORVALIN_ICON: no such file: ${korvalin_icon}")
endif()
set(brand_args "")
if(NOT korvalin_icon STREQUAL korvalin_default_icon)
  list(APPEND brand_args --icon ${korvalin_icon})
  set_property(TARGET korvalin_portable APPEND PROPERTY LINK_DEPENDS ${korvalin_icon})
endif()
# brand_option(<kvpack flag> <value> <default>): the flag and value when they differ.
macro(brand_option flag value default)
  if(NOT "${value}" STREQUAL "${default}")
    string(REPLACE ";" "\\;" escaped "${value}")  # one argument, even with a ';' in it
    list(APPEND brand_args ${flag} "${escaped}")
  endif()
endmacro()
brand_option(--version "${KORVALIN_VERSION}" "${PROJECT_VERSION}")
brand_option(--product-name "${KORVALIN_PRODUCT_NAME}" "${korvalin_default_name}")
brand_option(--company "${KORVALIN_COMPANY}" "")
brand_option(--description "${KORVALIN_DESCRIPTION}" "${korvalin_default_name}")
if(brand_args)
  # kvpack writes beside the launcher; the rename follows only when branding succeeded.
  add_custom_command(TARGET korvalin_portable POST_BUILD
    COMMAND ${KVPACK_HOST} brand $<TARGET_FILE:korvalin_portable> -o $<TARGET_FILE:korvalin_portable>.branded
            ${brand_args}
    COMMAND ${CMAKE_COMMAND} -E rename $<TARGET_FILE:korvalin_portable>.branded $<TARGET_FILE:korvalin_portable>
    COMMENT "Branding $<TARGET_FILE_NAME:korvalin_portable>"
    VERBATIM)
  add_dependencies(korvalin_portable ${KVPACK_HOST_TARGET})
endif()
