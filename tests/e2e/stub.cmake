# The stub (korvalin-stub.exe, the launcher with the empty package) with the whole
# application attached as a package resource: install, refresh, an update that changes
# one file and drops another.
if(TARGET korvalin_stub)
  korvalin_e2e_test(stub_attached stub_attached.sh $<TARGET_FILE:korvalin_stub> ${KVPACK_HOST}
                    $<TARGET_FILE:recorder>)
endif()
