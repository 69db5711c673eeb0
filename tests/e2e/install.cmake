# End-to-end tests of installing: full install and refresh, forced installs, the missing
# Local AppData folder, names and streams that must not be written, link-safe deletion of
# the install folder and the removal of dropped files. The executables of these packages
# are not programs (Tester.exe only starts like one, see fake_program.py; the generated
# packages name files they do not hold), so no child runs on after a launcher run and keeps
# files of the folder open while a test looks at it or runs the launcher again.

set(install_dir ${CMAKE_CURRENT_BINARY_DIR}/install)
set(install_app ${install_dir}/app)

# The test application: a few files at different depths, one large enough to take many
# 4096-byte input pieces, one with a non-ASCII name.
function(install_test_file path content)
  file(CONFIGURE OUTPUT ${path} CONTENT "${content}" @ONLY)
  set_property(GLOBAL APPEND PROPERTY install_test_files ${path})
endfunction()
string(REPEAT "a line of the big file that the test application carries along\n" 4000 big_text)
execute_process(COMMAND ${KORVALIN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/fake_program.py ${install_app}/Tester.exe
                        "not a program: starting it fails at once" COMMAND_ERROR_IS_FATAL ANY)
set_property(GLOBAL APPEND PROPERTY install_test_files ${install_app}/Tester.exe)
install_test_file(${install_app}/readme.txt "readme of the test application\n")
install_test_file(${install_app}/data/settings.ini "[main]\nvalue = 1\n")
install_test_file(${install_app}/data/deep/nested/big.txt "${big_text}")
install_test_file("${install_app}/Sub Dir/naïve ünïcode.txt" "unicode name\n")
get_property(install_app_outputs GLOBAL PROPERTY install_test_files)
korvalin_pack(${install_dir}/app.kvpkg DIR ${install_app} EXE Tester.exe DEPENDS ${install_app_outputs})

korvalin_add_launcher(install_launcher OUTPUT_NAME tester-portable PACKAGE ${install_dir}/app.kvpkg STAMP 1001)
korvalin_add_launcher(install_launcher_v2 OUTPUT_NAME tester-portable-v2 PACKAGE ${install_dir}/app.kvpkg STAMP 1002)
korvalin_add_launcher(install_launcher_unstamped OUTPUT_NAME tester-unstamped PACKAGE ${install_dir}/app.kvpkg
                      META_TEXT "built without a stamp\r\n")

# Packages with names and streams the packer never writes.
set(make_package ${CMAKE_CURRENT_SOURCE_DIR}/e2e/install_make_package.py)
function(install_generated_package output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${KORVALIN_PYTHON} ${make_package} -o ${output} ${ARGN}
                     DEPENDS ${make_package} ${install_dir}/truncated.txt
                     VERBATIM)
endfunction()

string(REPEAT "content of a stream that is cut short\n" 5000 truncated_text)
install_test_file(${install_dir}/truncated.txt "${truncated_text}")
install_generated_package(${install_dir}/hostile.kvpkg --exe ".\\Hostile.exe"
  ".\\ok.txt=ok"
  "..\\outside.txt=written beside the install folder"
  ".\\sub\\..\\..\\..\\escape.txt=written above Local AppData"
  "\\rooted.txt=written at the root of the current drive"
  "C:\\absolute.txt=written at C:"
  "C:drive-relative.txt=written in the current folder of C:"
  "\\\\?\\C:\\verbatim.txt=written through the verbatim prefix"
  "stream.txt:alternate=written into a stream"
  ". .\\dots.txt=written into a folder Windows calls the install folder"
  "... =written as the install folder itself"
  ".\\NUL.txt=written to the null device"
  ".\\inner\\ok too.txt=inner"
  "!truncated:.\\truncated.txt=@${install_dir}/truncated.txt"
  ".\\last.txt=last")
korvalin_add_launcher(install_launcher_hostile OUTPUT_NAME hostile-portable PACKAGE ${install_dir}/hostile.kvpkg
                      STAMP 2001)

# Executables whose stem would name Local AppData itself or its parent.
set(install_stem_launchers "")
foreach(case dot dotdot dotspace)
  if(case STREQUAL "dot")
    set(exe ".\\..exe")
  elseif(case STREQUAL "dotdot")
    set(exe ".\\...exe")
  else()
    set(exe ".\\. ..exe")
  endif()
  install_generated_package(${install_dir}/stem-${case}.kvpkg --exe "${exe}" ".\\payload.txt=payload")
  korvalin_add_launcher(install_launcher_stem_${case} OUTPUT_NAME stem-${case}
                        PACKAGE ${install_dir}/stem-${case}.kvpkg STAMP 3001)
  list(APPEND install_stem_launchers $<TARGET_FILE:install_launcher_stem_${case}>)
endforeach()

korvalin_e2e_test(install_refresh install_refresh.sh
                  $<TARGET_FILE:install_launcher> $<TARGET_FILE:install_launcher_v2> ${install_app})
korvalin_e2e_test(install_forced install_forced.sh
                  $<TARGET_FILE:install_launcher> $<TARGET_FILE:install_launcher_unstamped> ${install_app})
korvalin_e2e_test(install_no_local_appdata install_no_local_appdata.sh $<TARGET_FILE:install_launcher>)
korvalin_e2e_test(install_unsafe install_unsafe.sh $<TARGET_FILE:install_launcher_hostile>)
korvalin_e2e_test(install_app_folder install_app_folder.sh ${install_stem_launchers})
korvalin_e2e_test(install_links install_links.sh $<TARGET_FILE:install_launcher> ${install_app})
korvalin_e2e_test(install_dropped install_dropped.sh
                  $<TARGET_FILE:install_launcher> $<TARGET_FILE:holder> ${install_app})
korvalin_e2e_test(install_overlay_dropped install_overlay_dropped.sh
                  $<TARGET_FILE:install_launcher> ${KVPACK_HOST} $<TARGET_FILE:holder> ${install_app} ${make_package})
# Read-only files, run as the unprivileged test user (skipped when the tests do not run as root).
korvalin_e2e_test(install_read_only install_read_only.sh $<TARGET_FILE:install_launcher> ${KVPACK_HOST} ${make_package})
set_tests_properties(e2e_install_read_only PROPERTIES SKIP_RETURN_CODE 77)
korvalin_e2e_test(install_long_path install_long_path.sh $<TARGET_FILE:install_launcher> ${KVPACK_HOST} ${make_package})
