# korvalin.log and the message box of a run that starts nothing. The launchers are those
# of the safety tests: microsoft-portable installs into Local AppData\microsoft (another
# program's folder in some cases), control-names carries a program that cannot start.
korvalin_e2e_test(log_file log_file.sh $<TARGET_FILE:safety_launcher_microsoft>)
# Under a private X server: the box, read back through the Windows API by box-watch.exe.
korvalin_e2e_test(log_box log_box.sh $<TARGET_FILE:safety_launcher_microsoft> $<TARGET_FILE:launcher_invalid>
                  $<TARGET_FILE:safety_launcher_control> $<TARGET_FILE:box_watch>)
