# Safety of a run: the launcher installs only into a folder of its own (a folder of
# another program under the same name is left exactly as it is), never starts a program
# path that leaves the install folder, never installs or records a name with a control
# character, and never installs content that decodes to other bytes than its MD5 names.

set(safety_dir ${CMAKE_CURRENT_BINARY_DIR}/safety)
set(safety_make_package ${CMAKE_CURRENT_SOURCE_DIR}/e2e/install_make_package.py)
set(safety_packages ${CMAKE_CURRENT_SOURCE_DIR}/e2e/safety_packages.py)

# safety_launcher(<target> <output name> <stamp> --exe <executable> ENTRY...): a launcher
# whose built-in package install_make_package.py writes from the entries (an entry
# "<name>=@recorder" carries the recorder program). <stamp> ATTACHED: the stub with that
# package attached instead, for a test that never looks at the stamp.
function(safety_launcher target output_name stamp)
  set(package ${safety_dir}/${target}.kvpkg)
  set(args ${ARGN})
  list(TRANSFORM args REPLACE "=@recorder$" "=@$<TARGET_FILE:recorder>")
  add_custom_command(OUTPUT ${package}
                     COMMAND ${KORVALIN_PYTHON} ${safety_make_package} -o ${package} ${args}
                     DEPENDS ${safety_make_package} recorder ${safety_content_files}
                     VERBATIM)
  if(stamp STREQUAL "ATTACHED")
    korvalin_attach_launcher(${target} OUTPUT_NAME ${output_name} PACKAGE ${package})
  else()
    korvalin_add_launcher(${target} OUTPUT_NAME ${output_name} PACKAGE ${package} STAMP ${stamp})
  endif()
endfunction()

# Content of the damaged entries, each several stored meta-blocks long: version A of a
# data file, the new version B whose damaged stream arrives in a package resource, and a
# file that only ever arrives damaged.
set(safety_content_files ${safety_dir}/content-a.txt ${safety_dir}/content-b.txt ${safety_dir}/content-fresh.txt)
string(REPEAT "version A of the data file, installed by the first run\n" 3000 content)
file(CONFIGURE OUTPUT ${safety_dir}/content-a.txt CONTENT "${content}" @ONLY)
string(REPEAT "version B of the data file, which arrives damaged\n" 4000 content)
file(CONFIGURE OUTPUT ${safety_dir}/content-b.txt CONTENT "${content}" @ONLY)
string(REPEAT "a new file that only ever arrives damaged\n" 5000 content)
file(CONFIGURE OUTPUT ${safety_dir}/content-fresh.txt CONTENT "${content}" @ONLY)

# A foreign folder: the program .\Microsoft.exe installs into Local AppData\microsoft, a
# name other programs use; .\..exe falls back to the shared Brindlecastor folder.
safety_launcher(safety_launcher_microsoft microsoft-portable 9101 --exe ".\\Microsoft.exe"
                ".\\Microsoft.exe=@recorder" ".\\readme.txt=readme of the launcher's application")
safety_launcher(safety_launcher_fallback fallback-portable 9102 --exe ".\\..exe"
                ".\\..exe=@recorder" ".\\readme.txt=readme of the launcher's application")
korvalin_e2e_test(safety_foreign_folder safety_foreign_folder.sh
                  $<TARGET_FILE:safety_launcher_microsoft> $<TARGET_FILE:safety_launcher_fallback>
                  $<TARGET_FILE:locker>)

# A program path that leaves the install folder: the recorder waits outside as
# victim.exe; the package's own recorder is .\safe\victim.exe.
safety_launcher(safety_launcher_program program-path 9201 --exe "..\\..\\outside\\victim.exe"
                ".\\readme.txt=readme of the launcher's application" ".\\safe\\victim.exe=@recorder")
korvalin_e2e_test(safety_program_path safety_program_path.sh $<TARGET_FILE:safety_launcher_program>
                  ${KVPACK_HOST} ${safety_packages} ${safety_make_package} $<TARGET_FILE:recorder>)

# Control characters in entry names and in the program's file name (the program is a text
# file: no child runs on).
safety_launcher(safety_launcher_control control-names 9301 --exe ".\\Ledger.exe"
                ".\\Ledger.exe=not a program: starting it fails at once"
                ".\\readme.txt=readme of the launcher's application")
korvalin_e2e_test(safety_control_characters safety_control_characters.sh $<TARGET_FILE:safety_launcher_control>
                  ${KVPACK_HOST} ${safety_packages})

# Damaged content: a new file whose stream decodes to other content than its MD5 names,
# version A of a data file (replaced by a damaged version B from a package resource in the
# test), and a file whose MD5 text is upper case but right.
safety_launcher(safety_launcher_damaged damaged-content 9401 --exe ".\\Keeper.exe"
                ".\\Keeper.exe=not a program: starting it fails at once"
                ".\\data\\app.dat=@${safety_dir}/content-a.txt"
                "!flipped:.\\data\\fresh.dat=@${safety_dir}/content-fresh.txt"
                "!upper-md5:.\\upper.txt=an entry whose MD5 text is in upper case"
                ".\\after.txt=the entry after the damaged one")
korvalin_e2e_test(safety_damaged_content safety_damaged_content.sh $<TARGET_FILE:safety_launcher_damaged>
                  ${KVPACK_HOST} ${safety_make_package} ${safety_packages} ${safety_dir})

# Bytes after the end of an entry's stream: a stream that does not decode, so the target
# stays as it was, without a line (kvpack verify fails such an entry too).
safety_launcher(safety_launcher_trailing trailing-bytes ATTACHED --exe ".\\Keeper.exe"
                ".\\Keeper.exe=not a program: starting it fails at once"
                "!trailing:.\\data\\tail.dat=@${safety_dir}/content-a.txt"
                ".\\after.txt=the entry after the one with bytes after its stream")
korvalin_e2e_test(safety_trailing_bytes safety_trailing_bytes.sh $<TARGET_FILE:safety_launcher_trailing>
                  ${safety_dir}/content-a.txt)
