# kvpack brand end to end under Wine: what the Windows API reads from a branded launcher,
# signing it, running it; and the product launcher as the CMake branding options make it.
korvalin_e2e_test(brand_resources brand_resources.sh ${KVPACK_HOST} $<TARGET_FILE:kvpack>
                  $<TARGET_FILE:korvalin_portable> $<TARGET_FILE:splash_probe> $<TARGET_FILE:pe_probe>)
korvalin_e2e_test(brand_sign brand_sign.sh ${KVPACK_HOST} $<TARGET_FILE:korvalin_portable>
                  $<TARGET_FILE:splash_probe>)
korvalin_e2e_test(brand_run brand_run.sh ${KVPACK_HOST} $<TARGET_FILE:pe_launcher>)
korvalin_e2e_test(brand_cmake brand_cmake.sh $<TARGET_FILE:korvalin_portable> $<TARGET_FILE:splash_probe>
                  ${korvalin_icon} ${KORVALIN_VERSION} ${KORVALIN_PRODUCT_NAME} ${KORVALIN_DESCRIPTION}
                  ${KORVALIN_OUTPUT_NAME} ${KORVALIN_COMPANY})  # last: an empty argument is dropped
