# Hardening of the launcher executable: what it imports, and where it loads DLLs from.
korvalin_e2e_test(hardening_imports hardening_imports.sh $<TARGET_FILE:korvalin_portable>
                  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/data/windows7-imports.txt)
korvalin_e2e_test(hardening_dlls hardening_dlls.sh $<TARGET_FILE:splash_launcher> $<TARGET_FILE:splash_probe>
                  $<TARGET_FILE:planted> $<TARGET_FILE:dll_probe>)
add_test(NAME hardening_dll_search COMMAND dll_search_check)
add_test(NAME hardening_dll_directory_for_child COMMAND dll_search_check dll-directory)
