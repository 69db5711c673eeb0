# The common start of the tests of applications attached to the stub, whose arguments are
#
#   <test>.sh <korvalin-stub.exe> <native kvpack> <recorder.exe>
#
# (sourced first, with those arguments): lib.sh, install_lib.sh and launch_lib.sh sourced,
# $stub, $kvpack and $recorder their absolute paths, launch_init done, and $T the test's
# scratch folder ($KV_TMP).
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/install_lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/launch_lib.sh"
[ $# -ge 3 ] || { echo "usage: $0 <korvalin-stub.exe> <native kvpack> <recorder.exe>" >&2; exit 2; }
stub=$(realpath "$1")
kvpack=$(realpath "$2")
recorder=$(realpath "$3")
launch_init
T=$KV_TMP
