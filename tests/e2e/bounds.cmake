# Bounds of a run: a refresh on a full disk keeps the old file, a stray temporary file
# of a killed run goes, memory stays near the Brotli window whatever a file's size, an
# oversized meta.toml and an entry name thousands of folders deep end a run promptly and
# normally. The executables of these packages only start like programs (see
# fake_program.py), so no child runs on and holds files of the install folder open.

set(bounds_dir ${CMAKE_CURRENT_BINARY_DIR}/bounds)
set(bounds_make_package ${CMAKE_CURRENT_SOURCE_DIR}/e2e/install_make_package.py)
set(bounds_fake_program ${CMAKE_CURRENT_SOURCE_DIR}/e2e/fake_program.py)

# bounds_test_file(<path> <line> <count>): a text file of <count> copies of <line>.
function(bounds_test_file path line count)
  string(REPEAT "${line}\n" ${count} content)
  file(CONFIGURE OUTPUT ${path} CONTENT "${content}" @ONLY)
  set_property(GLOBAL APPEND PROPERTY bounds_test_files ${path})
endfunction()

# bounds_fake_program(<path> <line> <count>): a program file that Windows refuses to start,
# followed by <count> copies of <line>.
function(bounds_fake_program path line count)
  execute_process(COMMAND ${KORVALIN_PYTHON} ${bounds_fake_program} ${path} "${line}" ${count} COMMAND_ERROR_IS_FATAL ANY)
  set_property(GLOBAL APPEND PROPERTY bounds_test_files ${path})
endfunction()

# Two versions of a small application under one stamp, so the second refreshes the first.
# Version 2 has a program eight times as large (so it cannot take the place of version 1's
# on a nearly full disk), a new file of 1 MiB and one small changed file.
set(bounds_app1 ${bounds_dir}/app1)
set(bounds_app2 ${bounds_dir}/app2)
bounds_fake_program(${bounds_app1}/App.exe "version 1 of the program file, which only starts like one" 3800)
bounds_test_file(${bounds_app1}/data/notes.txt "notes of version 1" 3)
bounds_test_file(${bounds_app1}/data/deep/more.txt "more text, the same in both versions" 20)
bounds_fake_program(${bounds_app2}/App.exe "version 2 of the program file, which only starts like one" 30400)
bounds_test_file(${bounds_app2}/data/notes.txt "notes of version 2" 3)
bounds_test_file(${bounds_app2}/data/deep/more.txt "more text, the same in both versions" 20)
bounds_test_file(${bounds_app2}/data/new.bin "a file that version 2 brings along, of one mebibyte" 20560)
get_property(bounds_app_files GLOBAL PROPERTY bounds_test_files)
foreach(variant 1 2)
  korvalin_pack(${bounds_dir}/app${variant}.kvpkg DIR ${bounds_app${variant}} EXE App.exe DEPENDS ${bounds_app_files})
  korvalin_add_launcher(bounds_launcher_v${variant} OUTPUT_NAME bounds-app-v${variant}
                        PACKAGE ${bounds_dir}/app${variant}.kvpkg STAMP 7101)
endforeach()

# One entry of a few hundred bytes that decodes to 512 MiB of zeros: packed from a sparse
# file at a low quality (2: well under a kilobyte in a few seconds) with the default
# window, and the sparse file deleted again. Beside it, the same package without that
# entry, whose launcher is the measuring base.
set(bounds_bomb_app ${bounds_dir}/bomb-app)
execute_process(COMMAND ${KORVALIN_PYTHON} ${bounds_fake_program} ${bounds_bomb_app}/App.exe "not a program"
                COMMAND_ERROR_IS_FATAL ANY)
korvalin_pack(${bounds_dir}/bomb-base.kvpkg DIR ${bounds_bomb_app} EXE App.exe DEPENDS ${bounds_bomb_app}/App.exe)
add_custom_command(
  OUTPUT ${bounds_dir}/bomb.kvpkg
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${bounds_dir}/bomb-tree
  COMMAND ${CMAKE_COMMAND} -E make_directory ${bounds_dir}/bomb-tree
  COMMAND ${CMAKE_COMMAND} -E copy ${bounds_bomb_app}/App.exe ${bounds_dir}/bomb-tree/App.exe
  COMMAND truncate -s 512M ${bounds_dir}/bomb-tree/zeros.bin
  COMMAND ${KVPACK_HOST} pack ${bounds_dir}/bomb-tree --exe App.exe --quality 2 -o ${bounds_dir}/bomb.kvpkg
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${bounds_dir}/bomb-tree
  DEPENDS ${KVPACK_HOST_TARGET} ${bounds_bomb_app}/App.exe
  COMMENT "Packing 512 MiB of zeros"
  VERBATIM)
# The stub with the packages attached (the test measures a full install, never the stamp).
korvalin_attach_launcher(bounds_launcher_bomb OUTPUT_NAME bounds-bomb PACKAGE ${bounds_dir}/bomb.kvpkg)
korvalin_attach_launcher(bounds_launcher_bomb_base OUTPUT_NAME bounds-bomb-base PACKAGE ${bounds_dir}/bomb-base.kvpkg)

# An entry name 16,000 folders deep ("a\a\...\a\f.txt", 32,005 characters) between two
# ordinary entries. Before it, the entry ".\a\a\a" puts a file where the deep name's third
# folder belongs, so none of the folders below can be made. Without that file Wine, which
# has no path-length limit of its own, would make the chain down to Linux's 4096-byte path
# limit, some 2,000 folders; its path lookup costs each level time in proportion to the
# depth for every component, so that takes many minutes.
string(REPEAT "a\\" 16000 bounds_deep_name)
add_custom_command(
  OUTPUT ${bounds_dir}/deep.kvpkg
  COMMAND ${KORVALIN_PYTHON} ${bounds_make_package} -o ${bounds_dir}/deep.kvpkg --exe ".\\App.exe"
          ".\\App.exe=not a program" ".\\before.txt=before the deep entry" ".\\a\\a\\a=in the way"
          "${bounds_deep_name}f.txt=deep" ".\\after.txt=after the deep entry"
  DEPENDS ${bounds_make_package}
  VERBATIM)
korvalin_add_launcher(bounds_launcher_deep OUTPUT_NAME bounds-deep PACKAGE ${bounds_dir}/deep.kvpkg STAMP 7301)

# A refresh on a nearly full disk (a tmpfs as Local AppData; skipped where mounting is
# not permitted).
korvalin_e2e_test(bounds_full_disk bounds_full_disk.sh
                  $<TARGET_FILE:bounds_launcher_v1> $<TARGET_FILE:bounds_launcher_v2> ${bounds_app1} ${bounds_app2})
korvalin_e2e_test(bounds_stray_partial bounds_stray_partial.sh $<TARGET_FILE:bounds_launcher_v1> ${bounds_app1})
korvalin_e2e_test(bounds_bomb bounds_bomb.sh ${KVPACK_HOST}
                  $<TARGET_FILE:bounds_launcher_bomb> $<TARGET_FILE:bounds_launcher_bomb_base>)
korvalin_e2e_test(bounds_meta_size bounds_meta_size.sh $<TARGET_FILE:bounds_launcher_v1> ${bounds_app1})
korvalin_e2e_test(bounds_deep_name bounds_deep_name.sh $<TARGET_FILE:bounds_launcher_deep>)
set_tests_properties(e2e_bounds_full_disk e2e_bounds_bomb PROPERTIES SKIP_RETURN_CODE 77)
