# The splash window: a probe program that runs it or watches it, and end-to-end runs under
# Wine with a private X server.
add_executable(splash_probe ${PROJECT_SOURCE_DIR}/tests/programs/splash_probe/main.cpp ${KORVALIN_LAUNCHER_RC})
target_link_libraries(splash_probe PRIVATE korvalin_win)
target_link_options(splash_probe PRIVATE -municode)
set_target_properties(splash_probe PROPERTIES OUTPUT_NAME splash-probe)
