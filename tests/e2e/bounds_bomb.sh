#!/usr/bin/env bash
# A package of well under a kilobyte whose one large entry decodes to 512 MiB of zeros,
# installed by a full install: the file is written whole and right, and the launcher's
# peak private memory stays below the Brotli window (16 MiB at kvpack's default window)
# plus 8 MiB, however large the file.
#
# Peak private (anonymous resident) memory is sampled from Linux by bench/peakmem.py, as
# bench/run does. The measure is the bomb launcher's figure minus that of a launcher whose
# package is the same without the large entry: both load the same Wine libraries, ask for
# Local AppData, delete and write the install folder and try to start the program, so what
# is left is what the large entry costs. (A bare process as the base, as in bench/run,
# would leave that fixed share of about 1.5 MiB in the figure as well.)
# Exits 77 (a skip) when the scratch disk has no room for the file.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
FAULT_KVPACK=$(realpath "$1")
launcher=$(realpath "$2")
base_launcher=$(realpath "$3")
peakmem=$KV_ROOT/bench/peakmem.py
kv_init
fault_init app
big=$FAULT_FOLDER/zeros.bin
budget_kib=$(((16 + 8) * 1024))

room_mib=$(df --output=avail -B1M "$KV_TMP" | tail -n 1 | tr -d ' ')
if [ "$room_mib" -lt 1024 ]; then
  echo "SKIPPED: the scratch disk has $room_mib MiB free; the 512 MiB file needs 1024 with a margin"
  exit 77
fi

# peak_anon LAUNCHER: runs LAUNCHER --silent-install (a full install without the splash)
# under peakmem.py; the peak anonymous KiB in $PEAK_KIB (empty when nothing was measured),
# the exit status in $KV_STATUS.
peak_anon() {
  set +e
  PEAK_KIB=$(timeout 120 "$FAULT_PYTHON" "$peakmem" "$WINE64" "$1" --silent-install </dev/null)
  KV_STATUS=$?
  set -e
  PEAK_KIB=${PEAK_KIB#* }
  [[ $PEAK_KIB =~ ^[0-9]+$ ]] || PEAK_KIB=
}

# The base: the median of three runs, as in bench/run.
base_runs=()
for _ in 1 2 3; do
  peak_anon "$base_launcher"
  kv_expect_eq "base launcher: exit status" 0 "$KV_STATUS"
  base_runs+=("${PEAK_KIB:-0}")
done
base_kib=$(printf '%s\n' "${base_runs[@]}" | sort -n | sed -n 2p)
kv_check "base launcher: measured ($base_kib KiB)" test "$base_kib" -gt 0

start=$(date +%s%N)
peak_anon "$launcher"
bomb_kib=${PEAK_KIB:-0}
seconds=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f", ns / 1e9 }')
kv_expect_eq "large entry: exit status" 0 "$KV_STATUS"
kv_expect_eq "large entry: the file's size" 536870912 "$(stat -c %s "$big" 2>&1)"
kv_expect_eq "large entry: the file's content" "$(fault_package_md5s "$launcher" | sed -n 's/ \.\\zeros\.bin$//p')" \
  "$(kv_md5 "$big" 2>&1)"
rm -f "$big"
kv_check "large entry: measured ($bomb_kib KiB)" test "$bomb_kib" -gt 0
cost_kib=$((bomb_kib - base_kib))
echo "peak private memory: $bomb_kib KiB with the 512 MiB entry, $base_kib KiB without it, so $cost_kib KiB for it" \
  "(budget $budget_kib KiB); the install took $seconds s"
kv_check "large entry: peak private memory $cost_kib KiB over the base, below $budget_kib KiB" \
  test "$cost_kib" -lt "$budget_kib"
kv_finish
