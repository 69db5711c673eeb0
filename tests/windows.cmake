# Windows-only tests: Win32 unit tests and end-to-end runs of launchers under Wine.
file(GLOB win_test_sources CONFIGURE_DEPENDS win/*_test.cpp)
if(win_test_sources)
  add_executable(win_tests ${win_test_sources})
  target_link_libraries(win_tests PRIVATE korvalin_all korvalin_gtest_main)
  target_precompile_headers(win_tests REUSE_FROM unit_tests)
  korvalin_gtest(win_tests win)
endif()

# korvalin_e2e_test(<name> <script> ARGS...): a driver script run by bash. Each runs in a
# Wine prefix and scratch folder of its own, so they run in parallel.
function(korvalin_e2e_test name script)
  add_test(NAME e2e_${name} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${script} ${ARGN})
  set_tests_properties(e2e_${name} PROPERTIES TIMEOUT 300 COST ${KORVALIN_E2E_COST})
endfunction()

# A launcher whose built-in package is not a package.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/invalid.kvpkg "korvalin but not a package")
korvalin_add_launcher(launcher_invalid OUTPUT_NAME invalid-package
                      PACKAGE ${CMAKE_CURRENT_BINARY_DIR}/invalid.kvpkg STAMP 7)
korvalin_e2e_test(invalid_package invalid_package.sh $<TARGET_FILE:launcher_invalid>)

# Each area registers its end-to-end tests in a file of its own.
file(GLOB e2e_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/*.cmake)
foreach(list ${e2e_lists})
  include(${list})
endforeach()
