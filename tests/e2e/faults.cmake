# Fault injection under Wine: launchers killed at many points of a full install and of a
# refresh, targets locked, read-only or in the way, and hostile entry names in the
# built-in package, in a package resource and in meta.toml.

set(fault_dir ${CMAKE_CURRENT_BINARY_DIR}/faults)
set(fault_make_tree ${CMAKE_CURRENT_SOURCE_DIR}/e2e/fault_make_tree.py)

# Two versions of an application of a few hundred files (see fault_make_tree.py).
foreach(variant 1 2)
  set(tree ${fault_dir}/app${variant})
  add_custom_command(
    OUTPUT ${fault_dir}/app${variant}.stamp
    COMMAND ${KORVALIN_PYTHON} ${fault_make_tree} ${tree} --variant ${variant}
    COMMAND ${CMAKE_COMMAND} -E touch ${fault_dir}/app${variant}.stamp
    DEPENDS ${fault_make_tree}
    COMMENT "Writing the fault-injection application, version ${variant}"
    VERBATIM)
  korvalin_pack(${fault_dir}/app${variant}.kvpkg DIR ${tree} EXE bin/App.exe DEPENDS ${fault_dir}/app${variant}.stamp)
  korvalin_add_launcher(fault_launcher_v${variant} OUTPUT_NAME fault-portable-v${variant}
                        PACKAGE ${fault_dir}/app${variant}.kvpkg STAMP 500${variant})
endforeach()

# Each script in parts (its --part), a test each: e2e_fault_kill_<script>_<part>.
set(fault_kill_full_parts spread largest forced)
set(fault_kill_upgrade_parts deleting writing)
set(fault_kill_refresh_parts deleted progress)
set(fault_kill_overlay_parts first_install_replaced first_install_added switch)
set(fault_kill_tests)
foreach(script full upgrade refresh overlay)
  set(launchers $<TARGET_FILE:fault_launcher_v1> ${fault_dir}/app1)
  if(script STREQUAL upgrade)
    set(launchers $<TARGET_FILE:fault_launcher_v1> $<TARGET_FILE:fault_launcher_v2> ${fault_dir}/app1 ${fault_dir}/app2)
  endif()
  foreach(part IN LISTS fault_kill_${script}_parts)
    korvalin_e2e_test(fault_kill_${script}_${part} fault_kill_${script}.sh --part ${part} $<TARGET_FILE:killer>
                      ${KVPACK_HOST} ${launchers})
    list(APPEND fault_kill_tests e2e_fault_kill_${script}_${part})
  endforeach()
endforeach()
# A dozen or more launcher runs each.
set_tests_properties(${fault_kill_tests} PROPERTIES COST ${KORVALIN_E2E_LONG_COST})
korvalin_e2e_test(fault_locks fault_locks.sh $<TARGET_FILE:locker> ${KVPACK_HOST}
                  $<TARGET_FILE:fault_launcher_v1> $<TARGET_FILE:fault_launcher_v2> ${fault_dir}/app1 ${fault_dir}/app2)

# Hostile entry names (see fault_hostile.py) in the built-in package; the recorder is the
# program to start. The driver script attaches a package resource of such names itself.
set(fault_hostile ${CMAKE_CURRENT_SOURCE_DIR}/e2e/fault_hostile.py)
add_custom_command(
  OUTPUT ${fault_dir}/hostile.kvpkg
  COMMAND ${KORVALIN_PYTHON} ${fault_hostile} package -o ${fault_dir}/hostile.kvpkg --recorder $<TARGET_FILE:recorder>
  DEPENDS ${fault_hostile} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/install_make_package.py recorder
  VERBATIM)
korvalin_add_launcher(fault_launcher_hostile OUTPUT_NAME fault-hostile PACKAGE ${fault_dir}/hostile.kvpkg STAMP 6001)
korvalin_e2e_test(fault_hostile fault_hostile.sh $<TARGET_FILE:fault_launcher_hostile> ${KVPACK_HOST} ${fault_hostile})

# A refresh with a package resource records the resource's files before writing them, so a
# run killed after writing one leaves it on the record, and a later launcher without that
# resource removes it.
korvalin_e2e_test(fault_kill_orphan fault_kill_orphan.sh $<TARGET_FILE:killer> ${KVPACK_HOST}
                  $<TARGET_FILE:fault_launcher_v1> ${fault_dir}/app1)

# Two releases of an application whose program (the holder) keeps running until the test
# lets it end, built without a stamp, so that every start refreshes: a start of the other
# release while a file it would replace is in use changes nothing.
set(fault_in_use_tree ${CMAKE_CURRENT_SOURCE_DIR}/e2e/fault_in_use_tree.py)
foreach(variant 1 2)
  add_custom_command(
    OUTPUT ${fault_dir}/in-use-${variant}.stamp
    COMMAND ${KORVALIN_PYTHON} ${fault_in_use_tree} ${fault_dir}/in-use-${variant} ${variant} $<TARGET_FILE:holder>
    COMMAND ${CMAKE_COMMAND} -E touch ${fault_dir}/in-use-${variant}.stamp
    DEPENDS ${fault_in_use_tree} holder
    COMMENT "Writing release ${variant} of the application that keeps running"
    VERBATIM)
  korvalin_pack(${fault_dir}/in-use-${variant}.kvpkg DIR ${fault_dir}/in-use-${variant} EXE Runner.exe
                DEPENDS ${fault_dir}/in-use-${variant}.stamp)
  korvalin_add_launcher(fault_launcher_in_use_v${variant} OUTPUT_NAME runner-portable-v${variant}
                        PACKAGE ${fault_dir}/in-use-${variant}.kvpkg META_TEXT "built without a stamp\r\n")
endforeach()
korvalin_e2e_test(fault_in_use fault_in_use.sh $<TARGET_FILE:locker> $<TARGET_FILE:holder> ${KVPACK_HOST}
                  $<TARGET_FILE:fault_launcher_in_use_v1> $<TARGET_FILE:fault_launcher_in_use_v2>
                  ${fault_dir}/in-use-1 ${fault_dir}/in-use-2)
