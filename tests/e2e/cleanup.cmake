# A test that ctest ends at its time-out leaves no Wine process and no scratch folder.
korvalin_e2e_test(cleanup_timeout cleanup_timeout.sh $<TARGET_FILE:holder>)
