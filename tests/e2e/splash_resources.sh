#!/usr/bin/env bash
# The resources launcher.rc gives every launcher: the manifest as the system reads it (DPI settings,
# long paths, supported systems, common controls 6), the icon group and the version record.
#   splash_resources.sh LAUNCHER PROBE PROJECT_VERSION
. "$(dirname "$0")/lib.sh"
launcher=$1 probe=$2 version=$3
kv_init
report=$(kv_resources_seen "$probe" "$launcher")
expected="manifest dpiAware true/PM
manifest dpiAwareness PerMonitorV2,PerMonitor
manifest longPathAware true
manifest supportedOS {e2011457-1546-43c5-a5fe-008deee3d3f0}
manifest supportedOS {35138b9a-5d96-4fbd-8e2d-a2440225f93a}
manifest supportedOS {4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}
manifest supportedOS {1f676c76-80e1-4239-95bb-83d0f6d0da78}
manifest supportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}
manifest comctl32 6.0
icon 16 32 png 16x16
icon 24 32 png 24x24
icon 32 32 png 32x32
icon 48 32 png 48x48
icon 64 32 png 64x64
icon 128 32 png 128x128
icon 256 32 png 256x256
icon group loads 32x32
version fixed $version.0
version file $version.0
version translation 0409 04b0
version ProductName korvalin portable
version ProductVersion $version.0
version FileVersion $version.0
version FileDescription korvalin portable"
kv_expect_eq "resources of $(basename "$launcher")" "$expected" "$report"
kv_finish
