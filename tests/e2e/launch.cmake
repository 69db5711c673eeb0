# Launching the installed program, end to end under Wine, with the recorder as the packaged
# executable.

# The Windows tests start recorder.exe from beside themselves.
if(TARGET win_tests)
  add_dependencies(win_tests recorder)
endif()
