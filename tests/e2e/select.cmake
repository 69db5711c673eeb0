# Package selection end to end: package resources attached with kvpack attach to the
# recorder launcher of the launch tests.
if(TARGET launch_launcher)
  korvalin_e2e_test(select_overlay select_overlay.sh $<TARGET_FILE:launch_launcher> ${KVPACK_HOST}
                    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/install_make_package.py)
endif()
