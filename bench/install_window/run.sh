#!/usr/bin/env bash
# The installer's peak working set while its main window shows an install,
# beside the yardstick: the peak working set of the same install run
# silently (no window), in the same run, the same way. Both install the
# install bench's 1 GiB component set (bench/install/component_set.sh) from
# loopback, from a fresh machine state, under Wine on an Xvfb display of its
# own; both run under peak_run.exe (bench/install), which reads the
# installer's working set while it runs and prints its peak. For the window,
# window_driver.exe (tools/window_driver) opens the custom card, ticks the
# agreement and presses install by mouse input, and the window completes by
# itself. QL_BENCH_ROUNDS rounds (3), the order turned round every round.
# Every install is checked: exit code 0, the engine's completion in the
# product log, the driver's success (the window), and the payload files byte
# for byte; the bench fails (exit 1) on a wrong result.
# bound: 2400
set -euo pipefail
host=${QL_HOST_BUILD:?}; win=${QL_WIN_BUILD:?}
if [ -z "${QL_BENCH_IN_XVFB:-}" ]; then
  exec env QL_BENCH_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
rounds=${QL_BENCH_ROUNDS:-3}
root=$(cd "$(dirname "$0")/../.." && pwd)
installer=$win/src/zephris_install/QuilloraneInstaller.exe
peak_run=$win/bench/install/peak_run.exe
driver=$win/tools/window_driver/window_driver.exe
demo=$win/testing/demo_components/www
web_api=$host/testing/web_api/web_api_service
stamp=$host/tools/stamp_install_record/stamp_install_record
for f in "$installer" "$peak_run" "$driver" "$demo/client.7z" "$demo/engine.7z" "$web_api" "$stamp"; do
  [ -e "$f" ] || { echo "install window bench: $f is not built"; exit 1; }
done
set_dir=$win/bench-data/install  # the component set, shared with the install bench
data=$win/bench-data/install_window
www=$set_dir/www
mkdir -p "$data"
failures=()
fail() { failures+=("$1"); echo "  FAILED: $1"; }

. "$root/bench/install/component_set.sh"
. "$root/bench/install/install_rig.sh"
make_component_set "$set_dir" "$demo"
archive_bytes=$(( $(stat -c %s "$www/client.7z") + $(stat -c %s "$www/engine.7z") ))

# ---- Wine prefix and services of the bench -----------------------------------
start_install_services "install window bench"
for mode in 0 2; do stamp_installer "$mode" "$data/mode$mode/QuilloraneInstaller.exe"; done

winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
temp=$(realpath -m "$("$wine" winepath -u "$("$wine" cmd.exe /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null |
  tr -d '\r')")
log=$temp/Orvalis/Quillorane/zephris_install.log

declare -A peaks
run_one() { # window | silent
  local line rc=0 driver_rc=0 driver_pid= offset mode args=(--engine-type 1 --disable-self-update 1)
  fresh_machine
  offset=$([ -f "$log" ] && stat -c %s "$log" || echo 0)
  if [ "$1" = window ]; then mode=0; else mode=2; args=(--mode 2 "${args[@]}"); fi
  "$wine" "$peak_run" "$(winpath "$data/mode$mode/QuilloraneInstaller.exe")" "${args[@]}" >"$data/peak.out" 2>/dev/null &
  local peak_pid=$!
  if [ "$1" = window ]; then
    "$wine" "$driver" - "$(winpath "$log")" >"$data/driver.out" 2>/dev/null &
    driver_pid=$!
  fi
  wait "$peak_pid" || rc=$?
  [ -n "$driver_pid" ] && { wait "$driver_pid" || driver_rc=$?; }
  line=$(head -n 1 "$data/peak.out" | tr -d '\r')
  check_peak_run "$1" "$rc" "$line"
  [ "$driver_rc" = 0 ] || fail "window: the driver did not get through the window: $(tail -n 1 "$data/driver.out" | tr -d '\r')"
  tail -c "+$((offset + 1))" "$log" 2>/dev/null | grep -q 'NotifyComplete' ||
    fail "$1: the product log holds no completion of the install"
  check_payload "$1" "$drive_c/QuilloraneData/Component" "$set_dir"
  peaks[$1]+="$(peak_working_set "$line") "
}

alternate_rounds silent window

echo "peak working set of an install of $((archive_bytes >> 20)) MiB of archives (1 GiB unpacked) from loopback," \
  "$rounds rounds in alternating order (highest, range in MiB)"
if [ -n "${peaks[silent]:-}" ] && [ -n "${peaks[window]:-}" ]; then
  read -r s_lo s_hi < <(stats "${peaks[silent]}")
  read -r w_lo w_hi < <(stats "${peaks[window]}")
  awk -v lo="$s_lo" -v hi="$s_hi" 'BEGIN {
    printf "  %-52s %6.1f MiB  (%.1f-%.1f)\n", "QuilloraneInstaller --mode 2 (no window), yardstick", hi / 1048576, lo / 1048576,
      hi / 1048576 }'
  awk -v lo="$w_lo" -v hi="$w_hi" 'BEGIN {
    printf "  %-52s %6.1f MiB  (%.1f-%.1f)\n", "QuilloraneInstaller, main window showing the install", hi / 1048576,
      lo / 1048576, hi / 1048576 }'
  awk -v s="$s_hi" -v w="$w_hi" 'BEGIN { printf "  the window'"'"'s share: %+.1f MiB\n", (w - s) / 1048576 }'
fi

if ((${#failures[@]} > 0)); then
  echo "install window bench FAILED:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
