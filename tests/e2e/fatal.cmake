# The launcher's fatal path: status 3 after one "fatal error:" line, each way in.
korvalin_e2e_test(fatal_path fatal_path.sh $<TARGET_FILE:fatal_probe>)
