# The stub (korvalin-stub.exe, the launcher with the empty package) with the whole
# application attached as a package resource: install, refresh, an update that changes
# one file and drops another. A configuration-only overlay (pack --base, bundle onto a
# launcher with a program of its own) over the launcher of the attach tests, whose
# package holds the recorder. Bundles with app ids and name modes.
if(TARGET korvalin_stub)
  korvalin_e2e_test(stub_attached stub_attached.sh $<TARGET_FILE:korvalin_stub> ${KVPACK_HOST}
                    $<TARGET_FILE:recorder>)
  # Bundles of several products on one Local AppData, each in the folder of its app id;
  # the name modes that bundle leaves off, and --name-modes.
  korvalin_e2e_test(bundle_app_id bundle_app_id.sh $<TARGET_FILE:korvalin_stub> ${KVPACK_HOST}
                    $<TARGET_FILE:recorder>)
  korvalin_e2e_test(bundle_name_modes bundle_name_modes.sh $<TARGET_FILE:korvalin_stub> ${KVPACK_HOST}
                    $<TARGET_FILE:recorder>)
endif()
# pe_launcher comes from pe.cmake (included after this file; the test names it by target).
korvalin_e2e_test(config_overlay config_overlay.sh $<TARGET_FILE:pe_launcher> ${KVPACK_HOST})
