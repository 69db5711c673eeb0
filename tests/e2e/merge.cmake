# A per-customer launcher made from a signed bundle (kvpack attach --merge
# --strip-signature, then signed again) installs the bundle's application with the
# customer's files merged in.
if(TARGET korvalin_stub)
  korvalin_e2e_test(merge_customer merge_customer.sh $<TARGET_FILE:korvalin_stub> ${KVPACK_HOST}
                    $<TARGET_FILE:recorder>)
endif()
