# kvpack end-to-end tests: natively with an independent checker of the packages, and in
# the cross build as kvpack.exe under Wine, compared byte for byte with the native packer;
# kvpack bundle and attach --merge in both. Each script (tests/kvpack/*_test.sh, sharing
# lib.sh) is a test of its own, one per group of commands, so that a slow machine costs
# one group's results at most and the groups run side by side; they run beside the Windows
# tests, which take the processor first: a time-out is a bound on a run that went wrong,
# not on a busy one.
set(KVPACK_TEST_PARTS pack list_verify launcher attach arguments outputs pack_input names pack_cache brand)
# The scripts that run long are split further, each part (the script's --part) a test of
# its own with its own scratch folder, named kvpack_<script>_<part>_<native|wine>.
set(kvpack_brand_parts writes refusals)
set(kvpack_bundle_parts stub refusals app_id settings)
set(kvpack_merge_parts base entries plain refusals)
set(kvpack_tests_dir ${CMAKE_CURRENT_LIST_DIR})

# kvpack_script_test(<script> <native|wine> <timeout> ARGS...): tests/kvpack/<script>_test.sh
# with ARGS, as the test kvpack_<script>_<native|wine>, or as one test per part when the
# script is split (kvpack_<script>_parts).
function(kvpack_script_test script kind timeout)
  if(kvpack_${script}_parts)
    foreach(part IN LISTS kvpack_${script}_parts)
      add_test(NAME kvpack_${script}_${part}_${kind}
               COMMAND bash ${kvpack_tests_dir}/${script}_test.sh ${ARGN} --part ${part})
      set_tests_properties(kvpack_${script}_${part}_${kind} PROPERTIES TIMEOUT ${timeout} COST ${KORVALIN_E2E_COST})
    endforeach()
  else()
    add_test(NAME kvpack_${script}_${kind} COMMAND bash ${kvpack_tests_dir}/${script}_test.sh ${ARGN})
    set_tests_properties(kvpack_${script}_${kind} PROPERTIES TIMEOUT ${timeout} COST ${KORVALIN_E2E_COST})
  endif()
endfunction()

if(NOT WIN32)
  add_executable(kvpack_unpack_check ${CMAKE_CURRENT_LIST_DIR}/unpack_check.cpp)
  target_link_libraries(kvpack_unpack_check PRIVATE korvalin_common korvalin_package brotli_dec)
  foreach(part IN LISTS KVPACK_TEST_PARTS)
    kvpack_script_test(${part} native 600 --kvpack $<TARGET_FILE:kvpack> --checker $<TARGET_FILE:kvpack_unpack_check>)
  endforeach()
  kvpack_script_test(bundle native 300 --kvpack $<TARGET_FILE:kvpack>)
  kvpack_script_test(merge native 300 --kvpack $<TARGET_FILE:kvpack>)
else()
  foreach(part IN LISTS KVPACK_TEST_PARTS)
    kvpack_script_test(${part} wine 600 --kvpack $<TARGET_FILE:kvpack> --wine
                       --reference ${KVPACK_HOST} --launcher $<TARGET_FILE:korvalin_portable>)
  endforeach()
  # kvpack.exe bundle with the real stub, its launchers compared with the native kvpack's.
  kvpack_script_test(bundle wine 300 --kvpack $<TARGET_FILE:kvpack> --wine
                     --reference ${KVPACK_HOST} --stub $<TARGET_FILE:korvalin_stub>)
  # kvpack.exe attach --merge over bundles of the real stub, compared with the native kvpack's.
  kvpack_script_test(merge wine 300 --kvpack $<TARGET_FILE:kvpack> --wine
                     --reference ${KVPACK_HOST} --stub $<TARGET_FILE:korvalin_stub>)
endif()
# The stream cache's limit and clear command, and the temporaries an interrupted write
# leaves, natively and as kvpack.exe under Wine.
if(NOT WIN32)
  add_test(NAME kvpack_cache_native COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cache_test.sh --kvpack $<TARGET_FILE:kvpack>)
  set_tests_properties(kvpack_cache_native PROPERTIES TIMEOUT 300 COST ${KORVALIN_E2E_COST})
else()
  add_test(NAME kvpack_cache_wine COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cache_test.sh --kvpack $<TARGET_FILE:kvpack> --wine)
  set_tests_properties(kvpack_cache_wine PROPERTIES TIMEOUT 300 COST ${KORVALIN_E2E_COST})
endif()
# A pack held by the test-only KVPACK_TEST_HOLD after its first entry, then killed,
# interrupted or released: what it leaves and what the next pack does.
if(NOT WIN32)
  add_test(NAME kvpack_kill_native COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/kill_test.sh --kvpack $<TARGET_FILE:kvpack>)
  set_tests_properties(kvpack_kill_native PROPERTIES TIMEOUT 300 COST ${KORVALIN_E2E_COST})
endif()
