# kvpack brand end to end under Wine: what the Windows API reads from a branded launcher,
# signing it, running it; and the product launcher as the CMake branding options make it.
korvalin_e2e_test(brand_resources brand_resources.sh ${KVPACK_HOST} $<TARGET_FILE:kvpack>
                  $<TARGET_FILE:korvalin_portable> $<TARGET_FILE:splash_probe> $<TARGET_FILE:pe_probe>)
korvalin_e2e_test(brand_sign brand_sign.sh ${KVPACK_HOST} $<TARGET_FILE:korvalin_portable>
                  $<TARGET_FILE:splash_probe>)
korvalin_e2e_test(brand_run brand_run.sh ${KVPACK_HOST} $<TARGET_FILE:pe_launcher>)
# The options' values one a line, as they are (a list argument would split them at ';').
set(brand_options ${CMAKE_CURRENT_BINARY_DIR}/brand-options.txt)
file(WRITE ${brand_options} "${korvalin_icon}\n${KORVALIN_VERSION}\n${KORVALIN_PRODUCT_NAME}\n"
                            "${KORVALIN_DESCRIPTION}\n${KORVALIN_OUTPUT_NAME}\n${KORVALIN_COMPANY}\n")
korvalin_e2e_test(brand_cmake brand_cmake.sh $<TARGET_FILE:korvalin_portable> $<TARGET_FILE:splash_probe>
                  ${brand_options})
