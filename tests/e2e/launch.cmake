# Launching the installed program, end to end under Wine: launchers whose package holds the
# recorder program as its executable, run under other file names by the driver scripts.

# The Windows tests start recorder.exe from beside themselves.
if(TARGET win_tests)
  add_dependencies(win_tests recorder)
endif()

set(launch_dir ${CMAKE_CURRENT_BINARY_DIR}/launch)
set(launch_app ${launch_dir}/app)
add_custom_command(
  OUTPUT ${launch_dir}/app.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${launch_app}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${launch_app}/docs
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:recorder> ${launch_app}/recorder.exe
  COMMAND ${CMAKE_COMMAND} -E echo "the recorder's companion file" > ${launch_app}/docs/readme.txt
  COMMAND ${CMAKE_COMMAND} -E touch ${launch_dir}/app.stamp
  DEPENDS recorder
  COMMENT "Assembling the recorder application folder"
  VERBATIM)
korvalin_pack(${launch_dir}/app.kvpkg DIR ${launch_app} EXE recorder.exe DEPENDS ${launch_dir}/app.stamp)
# Linked with its package built in: e2e_select_overlay attaches packages over it and needs
# the recorder in the built-in package.
korvalin_add_launcher(launch_launcher OUTPUT_NAME launch-portable PACKAGE ${launch_dir}/app.kvpkg STAMP 4001)

# A package whose executable is not among its files: the program to start is missing.
add_custom_command(
  OUTPUT ${launch_dir}/missing.kvpkg
  COMMAND ${KORVALIN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/install_make_package.py
          -o ${launch_dir}/missing.kvpkg --exe ".\\Missing.exe" ".\\payload.txt=payload"
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/install_make_package.py
  VERBATIM)
korvalin_attach_launcher(launch_launcher_missing OUTPUT_NAME missing-portable PACKAGE ${launch_dir}/missing.kvpkg FORCE)

korvalin_e2e_test(launch_arguments launch_arguments.sh $<TARGET_FILE:launch_launcher>)
korvalin_e2e_test(launch_names launch_names.sh $<TARGET_FILE:launch_launcher>)
korvalin_e2e_test(launch_windows_version launch_windows_version.sh $<TARGET_FILE:launch_launcher>)
korvalin_e2e_test(launch_missing launch_missing.sh $<TARGET_FILE:launch_launcher_missing>)
korvalin_e2e_test(launch_detached launch_detached.sh $<TARGET_FILE:launch_launcher>)
korvalin_e2e_test(launch_update launch_update.sh $<TARGET_FILE:launch_launcher>)
# These two start the launcher a few dozen times each.
set_tests_properties(e2e_launch_names e2e_launch_update PROPERTIES TIMEOUT 600)
