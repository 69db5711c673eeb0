# kvpack end-to-end tests: natively with an independent checker of the packages, and in
# the cross build as kvpack.exe under Wine, compared byte for byte with the native packer;
# kvpack bundle and attach --merge in both. Each script (tests/kvpack/*_test.sh, sharing
# lib.sh) is a test of its own, one per group of commands, so that a slow machine costs
# one group's results at most and the groups run side by side; they run beside the Windows
# tests, which take the processor first: a time-out is a bound on a run that went wrong,
# not on a busy one.
set(KVPACK_TEST_PARTS pack list_verify launcher attach arguments outputs pack_input names pack_cache brand)
if(NOT WIN32)
  add_executable(kvpack_unpack_check ${CMAKE_CURRENT_LIST_DIR}/unpack_check.cpp)
  target_link_libraries(kvpack_unpack_check PRIVATE korvalin_common korvalin_package brotli_dec)
  foreach(part IN LISTS KVPACK_TEST_PARTS)
    add_test(NAME kvpack_${part}_native
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${part}_test.sh --kvpack $<TARGET_FILE:kvpack>
                     --checker $<TARGET_FILE:kvpack_unpack_check>)
    set_tests_properties(kvpack_${part}_native PROPERTIES TIMEOUT 600 COST ${KORVALIN_E2E_COST})
  endforeach()
  add_test(NAME kvpack_bundle_native COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/bundle_test.sh --kvpack $<TARGET_FILE:kvpack>)
  set_tests_properties(kvpack_bundle_native PROPERTIES TIMEOUT 300 COST ${KORVALIN_E2E_COST})
  add_test(NAME kvpack_merge_native COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/merge_test.sh --kvpack $<TARGET_FILE:kvpack>)
  set_tests_properties(kvpack_merge_native PROPERTIES TIMEOUT 300 COST ${KORVALIN_E2E_COST})
else()
  foreach(part IN LISTS KVPACK_TEST_PARTS)
    add_test(NAME kvpack_${part}_wine
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${part}_test.sh --kvpack $<TARGET_FILE:kvpack> --wine
                     --reference ${KVPACK_HOST} --launcher $<TARGET_FILE:korvalin_portable>)
    set_tests_properties(kvpack_${part}_wine PROPERTIES TIMEOUT 600 COST ${KORVALIN_E2E_COST})
  endforeach()
  # kvpack.exe bundle with the real stub, its launchers compared with the native kvpack's.
  add_test(NAME kvpack_bundle_wine
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/bundle_test.sh --kvpack $<TARGET_FILE:kvpack> --wine
                   --reference ${KVPACK_HOST} --stub $<TARGET_FILE:korvalin_stub>)
  set_tests_properties(kvpack_bundle_wine PROPERTIES TIMEOUT 300 COST ${KORVALIN_E2E_COST})
  # kvpack.exe attach --merge over bundles of the real stub, compared with the native kvpack's.
  add_test(NAME kvpack_merge_wine
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/merge_test.sh --kvpack $<TARGET_FILE:kvpack> --wine
                   --reference ${KVPACK_HOST} --stub $<TARGET_FILE:korvalin_stub>)
  set_tests_properties(kvpack_merge_wine PROPERTIES TIMEOUT 300 COST ${KORVALIN_E2E_COST})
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
