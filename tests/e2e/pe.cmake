# kvpack attach/detach on built executables, end to end under Wine: the product launcher,
# a launcher that starts the recorder, and a program with a richer resource tree.

# pe_probe.exe: the system's and kvpack's view of an image's resources.
add_executable(pe_probe ${PROJECT_SOURCE_DIR}/tests/pe/probe_win.cpp)
target_link_libraries(pe_probe PRIVATE kvpack_pe imagehlp)
target_link_options(pe_probe PRIVATE -municode)

# pe_rich.exe: string-named types and names, several languages, an older "kvpkg".
set(pe_dir ${CMAKE_CURRENT_BINARY_DIR}/pe)
set(PE_RICH_MANIFEST ${PROJECT_SOURCE_DIR}/libs/portable/resources/app.manifest)
set(PE_RICH_ICON ${PROJECT_SOURCE_DIR}/libs/portable/resources/korvalin.ico)
configure_file(${PROJECT_SOURCE_DIR}/tests/pe/rich.rc.in ${pe_dir}/rich.rc @ONLY)
add_executable(pe_rich ${PROJECT_SOURCE_DIR}/tests/pe/rich_main_win.cpp ${pe_dir}/rich.rc)
set_source_files_properties(${pe_dir}/rich.rc PROPERTIES OBJECT_DEPENDS "${PE_RICH_MANIFEST};${PE_RICH_ICON}")

# A launcher whose package holds the recorder, and that package again for attaching.
add_custom_command(
  OUTPUT ${pe_dir}/app.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${pe_dir}/app
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pe_dir}/app
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:recorder> ${pe_dir}/app/recorder.exe
  COMMAND ${CMAKE_COMMAND} -E touch ${pe_dir}/app.stamp
  DEPENDS recorder
  COMMENT "Assembling the attach test application folder"
  VERBATIM)
korvalin_pack(${pe_dir}/app.kvpkg DIR ${pe_dir}/app EXE recorder.exe DEPENDS ${pe_dir}/app.stamp)
korvalin_add_launcher(pe_launcher OUTPUT_NAME pe-portable PACKAGE ${pe_dir}/app.kvpkg STAMP 5001)

korvalin_e2e_test(pe_attach pe_attach.sh ${KVPACK_HOST} $<TARGET_FILE:kvpack> $<TARGET_FILE:korvalin_portable>
                  $<TARGET_FILE:pe_launcher> ${pe_dir}/app.kvpkg $<TARGET_FILE:pe_probe> $<TARGET_FILE:pe_rich>)
korvalin_e2e_test(pe_sign pe_sign.sh ${KVPACK_HOST} $<TARGET_FILE:korvalin_portable> ${pe_dir}/app.kvpkg
                  $<TARGET_FILE:pe_probe>)
