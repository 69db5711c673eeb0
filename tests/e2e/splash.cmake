# The splash window: a probe program that runs or watches it, launchers whose install takes
# a few seconds (many incompressible files), launchers with test spinner images, and
# end-to-end runs under Wine with a private X server.
set(splash_dir ${CMAKE_CURRENT_BINARY_DIR}/splash)
set(splash_data_dir ${PROJECT_SOURCE_DIR}/tests/programs/splash_data)
set(splash_make_data ${splash_data_dir}/make_test_data.py)

add_executable(splash_probe ${PROJECT_SOURCE_DIR}/tests/programs/splash_probe/main.cpp)
target_link_libraries(splash_probe PRIVATE korvalin_launcher_resources korvalin_ui version)
target_link_options(splash_probe PRIVATE -municode)
set_target_properties(splash_probe PROPERTIES OUTPUT_NAME splash-probe)

# The application: recorder.exe (it writes record.txt beside itself when started) and
# enough files that a full install keeps the splash on screen for a few seconds.
set(splash_bulk_files 20000)
set(splash_bulk_bytes 1024)
add_custom_command(
  OUTPUT ${splash_dir}/app.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${splash_dir}/app
  COMMAND ${CMAKE_COMMAND} -E make_directory ${splash_dir}/app
  COMMAND ${KORVALIN_PYTHON} ${splash_make_data} bulk ${splash_dir}/app ${splash_bulk_files} ${splash_bulk_bytes}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:recorder> ${splash_dir}/app/recorder.exe
  COMMAND ${CMAKE_COMMAND} -E touch ${splash_dir}/app.stamp
  DEPENDS recorder ${splash_make_data}
  VERBATIM)
korvalin_pack(${splash_dir}/app.kvpkg DIR ${splash_dir}/app EXE recorder.exe DEPENDS ${splash_dir}/app.stamp)

# Spinner images that fail: one frame that cannot be turned into a bitmap, and none at all.
add_custom_command(
  OUTPUT ${splash_dir}/bad-frame.gif ${splash_dir}/no-frames.gif
  COMMAND ${KORVALIN_PYTHON} ${splash_make_data} images ${PROJECT_SOURCE_DIR}/libs/portable/resources/splash-spinner.gif
          ${splash_dir}
  DEPENDS ${splash_make_data} ${PROJECT_SOURCE_DIR}/libs/portable/resources/splash-spinner.gif
  VERBATIM)
add_custom_target(splash_test_images DEPENDS ${splash_dir}/bad-frame.gif ${splash_dir}/no-frames.gif)

# splash_launcher(<target> <output name> [<spinner image>]): a launcher of the test
# application; with an image, the launcher itself defines the splash image symbols, so the
# library's object holding the built-in ones is never linked: that image replaces the
# built-in spinner and the code path stays the same. Without one, the stub with the
# package attached (the splash tests never look at the stamp or at meta.toml's records).
function(splash_launcher target output_name)
  if(ARGC EQUAL 2)
    korvalin_attach_launcher(${target} OUTPUT_NAME ${output_name} PACKAGE ${splash_dir}/app.kvpkg)
    return()
  endif()
  korvalin_add_launcher(${target} OUTPUT_NAME ${output_name} PACKAGE ${splash_dir}/app.kvpkg STAMP 3001)
  korvalin_embed(${target} SECTION kvsplash
                 SYMBOLS korvalin_splash_spinner=${ARGV2}
                         korvalin_splash_caption=${PROJECT_SOURCE_DIR}/libs/portable/resources/splash-caption.png)
  add_dependencies(${target} splash_test_images)
endfunction()
splash_launcher(splash_launcher splash-portable)
splash_launcher(splash_launcher_bad_frame splash-bad-frame ${splash_dir}/bad-frame.gif)
splash_launcher(splash_launcher_no_frames splash-no-frames ${splash_dir}/no-frames.gif)

set(splash_check_screenshots ${splash_data_dir}/check_screenshots.py)
korvalin_e2e_test(splash_window splash_window.sh $<TARGET_FILE:splash_launcher> $<TARGET_FILE:splash_probe>
                  ${splash_check_screenshots} ${splash_bulk_files})
korvalin_e2e_test(splash_close splash_close.sh $<TARGET_FILE:splash_launcher> $<TARGET_FILE:splash_probe>
                  ${splash_bulk_files})
korvalin_e2e_test(splash_failures splash_failures.sh $<TARGET_FILE:splash_launcher_bad_frame>
                  $<TARGET_FILE:splash_launcher_no_frames> $<TARGET_FILE:splash_probe> ${splash_bulk_files})
# A full install of the many files under the splash, and more: the longest runs.
set_tests_properties(e2e_splash_window e2e_splash_close e2e_splash_failures PROPERTIES COST ${KORVALIN_E2E_LONG_COST})
korvalin_e2e_test(splash_resources splash_resources.sh $<TARGET_FILE:splash_launcher> $<TARGET_FILE:splash_probe>
                  ${PROJECT_VERSION})
