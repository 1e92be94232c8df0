#!/usr/bin/env bash
# A silent install of a 1 GiB component set (the demo client and engine, each
# with a payload of pseudo-random and compressible data; made once and kept in
# the Windows build tree) from loopback, next to the yardstick that does the
# same work: `curl` of the same archives from the same nginx, `md5sum` of each
# against the list the web API serves, then `7zz x -mmt=1` of each (one decoder
# thread, as the archive layer sets the engine), one after the other. The
# yardstick's row without its `md5sum` (the same runs, that step's time left
# out) is shown beside it.
#
# Every side's time is taken the same way: the wall clock from the start of
# the work's first process to the end of its last, and nothing else. The
# yardstick's is taken by this script around its commands. The installer and
# the other Windows programs run under peak_run (a Windows program that reads
# their working set while they run and prints the peak), and their time is the
# one peak_run takes from its CreateProcess of the program to the program's
# end: the program's own Wine start and end are in it (as curl's, md5sum's and
# 7zz's starts are in the yardstick's), peak_run's own Wine process (30-100 ms
# a run) is not. Timing those programs in runs of their own, not under
# peak_run, would time the same span and double the bench's longest part.
# QL_BENCH_ROUNDS rounds (3), the order turned round every round, each from a
# fresh machine state.
# Every install is checked: exit code 0 and the payload files byte for byte;
# the bench fails (exit 1) on a wrong result. The size of the program a user
# downloads (the stamped copy the bench runs, debug information split off) is
# printed beside the program as linked; the installs are its check that it
# starts and works. QL_BENCH_BASELINE=<another
# QuilloraneInstaller.exe> (an older build) runs that one too, in the same
# rounds, as a third side, to show a change against its base in one run.
# QL_PEAK_TRACE=1 keeps peak_run's readings of each install in
# bench-data/install/peak-trace-<side>-<n>.txt. QL_PEAK_SMAPS=1 also follows
# each install from Linux (bench/install/smaps_peak.py) and prints where the
# resident memory of the side's highest peak sits (the installer's image,
# other mapped files, anonymous memory); the sampling takes CPU time, so the
# times of such a run are not the figures to compare.
# The installer's extraction phase is shown beside the archive layer alone on
# the same two archives (bench/extract's program under Wine, in-process:
# engine load, extraction, release), run in the same rounds.
# The installer's peak is shown beside two programs that do part of its work
# with the project's own code, each under peak_run in the same rounds: the
# archive layer alone (the same runs), and the installer's layers without the
# program (installer_layers: the system DLLs the installer had loaded at its
# peak, one HTTPS request to the web API through the request layer, the
# download of both archives by the downloader with its MD5 check, their
# extraction by the archive layer), whose time is shown beside the yardstick
# too. Its figures are what those layers cost, not what the platform does
# at the least: they are the project's code as much as the installer's rest.
# The first install of the bench lists its modules for it; that install is run
# once more for the figures. Sizes and working sets are printed in MiB, as the
# size aim is.
# bound: 3600
set -euo pipefail
host=${QL_HOST_BUILD:?}; win=${QL_WIN_BUILD:?}
rounds=${QL_BENCH_ROUNDS:-3}
root=$(cd "$(dirname "$0")/../.." && pwd)
installer=$win/src/zephris_install/QuilloraneInstaller.exe
peak_run=$win/bench/install/peak_run.exe
extract_bench=$win/bench/extract/extract_bench.exe
installer_layers=$win/bench/install/installer_layers.exe
engine_dll=$(sed -n 's/^QL_SEVENZIP_DLL:FILEPATH=//p' "$win/CMakeCache.txt")
demo=$win/testing/demo_components/www
web_api=$host/testing/web_api/web_api_service
stamp=$host/tools/stamp_install_record/stamp_install_record
for f in "$installer" "$peak_run" "$extract_bench" "$installer_layers" "$engine_dll" "$demo/client.7z" "$demo/engine.7z" "$web_api" "$stamp"; do
  [ -e "$f" ] || { echo "install bench: $f is not built"; exit 1; }
done
data=$win/bench-data/install
www=$data/www
failures=()
fail() { failures+=("$1"); echo "  FAILED: $1"; }

# ---- the component set, made once -------------------------------------------
. "$root/bench/install/component_set.sh"
. "$root/bench/install/install_rig.sh"
make_component_set "$data" "$demo"
archive_bytes=$(( $(stat -c %s "$www/client.7z") + $(stat -c %s "$www/engine.7z") ))

# ---- Wine prefix and services of the bench -----------------------------------
start_install_services "install bench"
stamp_installer 2 "$data/mode2/QuilloraneInstaller.exe"
installers=(installer)
if [ -n "${QL_BENCH_BASELINE:-}" ]; then
  stamp_installer 2 "$data/mode2-baseline/QuilloraneInstaller.exe" "$QL_BENCH_BASELINE"
  installers+=(baseline)
fi
sides=(yardstick layer "${installers[@]}" installer_layers)
modules_at_peak=$data/modules-at-peak.txt
rm -f "$modules_at_peak"
now_ns() { date +%s%N; }
winpath() { echo "Z:${1//\//\\}"; }

declare -A wall peaks
# The phases of each side's fastest run ("name ms" lines), to show where the
# time goes: the product log's steps for the installer, the fetch and the
# unpacking for the yardstick.
declare -A phases best
declare -A top_peak breakdown
runs=0
# With QL_PEAK_SMAPS, follows the side's next program from Linux (smaps_peak.py
# with the program's command-line regex and image name); keep_breakdown then
# waits for it and keeps the breakdown of the side's highest peak.
smaps="" watcher="" watched=0
watch_smaps() { # side regex [image name]
  smaps="" watcher=""
  [ -n "${QL_PEAK_SMAPS:-}" ] || return 0
  watched=$((watched + 1))
  smaps=$data/smaps-$1-$watched.txt
  python3 "$root/bench/install/smaps_peak.py" "$2" "$smaps" ${3:+"$3"} &
  watcher=$!
}
keep_breakdown() { # side peak_run's line
  local peak
  peak=$(peak_working_set "$2")
  peaks[$1]+="$peak "
  [ -z "$watcher" ] || wait "$watcher" || fail "the memory breakdown of the $1 was not taken"
  if [ -n "$smaps" ] && [ -f "$smaps" ] && { [ -z "${top_peak[$1]:-}" ] || ((peak > top_peak[$1])); }; then
    top_peak[$1]=$peak; breakdown[$1]=$(cat "$smaps")
  fi
  smaps="" watcher=""
}
product_log() { find "$drive_c/users" -name zephris_install.log 2>/dev/null; }
# The child's own wall time in peak_run's line, in ms.
child_ms() { local v; v=$(sed -n 's/.*wall_ms=\([0-9]*\).*/\1/p' <<<"$1"); echo "${v:-0}"; }
run_one() { # yardstick | layer | installer | baseline | installer_layers
  local t0 t1 ta tb tc line rc=0 fetch=0 hash=0 unpack=0 log ms exe sum
  fresh_machine "$data/yard"
  if [ "$1" = yardstick ]; then
    mkdir -p "$data/yard"
    t0=$(now_ns)
    for c in client engine; do
      ta=$(now_ns)
      curl -sf -o "$data/yard/$c.7z" "http://127.0.0.1:$nginx_port/files/$c.7z" || rc=$?
      tb=$(now_ns)
      sum=$(md5sum < "$data/yard/$c.7z") || rc=$?
      tc=$(now_ns)
      [ "${sum%% *}" = "$(awk -v f="$c.7z" '$1 == f { print $3 }' "$www/manifest.txt")" ] ||
        fail "yardstick: the MD5 of $c.7z differs from the list's"
      7zz x -mmt=1 -y -bd -bso0 -bsp0 -o"$data/yard/$c" "$data/yard/$c.7z" || rc=$?
      fetch=$((fetch + tb - ta)); hash=$((hash + tc - tb)); unpack=$((unpack + $(now_ns) - tc))
    done
    t1=$(now_ns)
    ms=$(((t1 - t0) / 1000000))
    if [ -z "${best[$1]:-}" ] || ((ms < best[$1])); then
      best[$1]=$ms
      phases[$1]=$(printf 'curl %d\nmd5sum %d\n7zz-x %d\n' $((fetch / 1000000)) $((hash / 1000000)) \
        $((unpack / 1000000)))
    fi
    [ "$rc" = 0 ] || fail "curl + md5sum + 7zz exited with $rc"
    check_payload yardstick "$data/yard"
    wall[yardstick-unhashed]+="$(((t1 - t0 - hash) / 1000000)) "
  elif [ "$1" = layer ]; then
    # The layer's in-process times, summed over the two archives: what the
    # installer's extraction phase would be if the install stage added nothing.
    # Each archive's program runs under peak_run: its line, then peak_run's.
    local out=$data/layer l e u inner=0 loads=0 extracts=0 unloads=0 peak=0 p
    rm -rf "$out"; mkdir -p "$out"
    ms=0
    for c in client engine; do
      line=$("$wine" "$peak_run" "$extract_bench" "$(winpath "$engine_dll")" "$(winpath "$www/$c.7z")" \
        "$(winpath "$out/$c")" | tr -d '\r') || rc=$?
      read -r _ l _ e _ u <<<"$(grep '^load_ms ' <<<"$line")"
      loads=$((loads + ${l:-0})); extracts=$((extracts + ${e:-0})); unloads=$((unloads + ${u:-0}))
      check_peak_run layer "$rc" "$(grep '^exit=' <<<"$line")"
      p=$(peak_working_set "$line"); ((${p:-0} > peak)) && peak=$p
      ms=$((ms + $(child_ms "$(grep '^exit=' <<<"$line")")))
    done
    peaks[layer]+="$peak "
    check_payload layer "$out"
    rm -rf "$out"
    inner=$((loads + extracts + unloads))
    if [ -z "${best[$1]:-}" ] || ((inner < best[$1])); then
      best[$1]=$inner
      phases[$1]=$(printf 'engine-load %d\nextraction %d\nengine-release %d\n' "$loads" "$extracts" "$unloads")
    fi
  elif [ "$1" = installer_layers ]; then
    local out=$data/installer_layers
    [ -f "$modules_at_peak" ] || { fail "installer_layers: no install has listed its modules"; return; }
    rm -rf "$out"; mkdir -p "$out"
    local args=() r d e
    for c in client engine; do
      args+=("http://127.0.0.1:$nginx_port/files/$c.7z" "$(awk -v f="$c.7z" '$1 == f { print $3 }' "$www/manifest.txt")")
    done
    watch_smaps installer_layers '^\S*[/\\]installer_layers\.exe ' installer_layers.exe
    line=$("$wine" "$peak_run" "$installer_layers" "$(winpath "$modules_at_peak")" "$(winpath "$engine_dll")" \
      "$(winpath "$out")" "${args[@]}" | tr -d '\r') || rc=$?
    check_peak_run installer_layers "$rc" "$(grep '^exit=' <<<"$line")"
    check_payload installer_layers "$out"
    rm -rf "$out"
    keep_breakdown installer_layers "$line"
    ms=$(child_ms "$(grep '^exit=' <<<"$line")")
    if [ -z "${best[$1]:-}" ] || ((ms < best[$1])); then
      best[$1]=$ms
      read -r _ r _ d _ e <<<"$(grep '^request_ms ' <<<"$line")"
      phases[$1]=$(printf 'wine-and-the-rest %d\nweb-api-request %d\ndownload-and-md5 %d\nextraction %d\n' \
        $((ms - ${r:-0} - ${d:-0} - ${e:-0})) "${r:-0}" "${d:-0}" "${e:-0}")
    fi
  else
    exe=$data/mode2/QuilloraneInstaller.exe
    [ "$1" = installer ] || exe=$data/mode2-baseline/QuilloraneInstaller.exe
    log=$(product_log); [ -z "$log" ] || rm -f "$log"
    # The first install lists its modules for the installer_layers side;
    # reading them takes the installer's time, so that install is run once
    # more, unlisted.
    if [ ! -f "$modules_at_peak" ]; then
      line=$(QL_PEAK_MODULES=$(winpath "$modules_at_peak") "$wine" "$peak_run" "$exe" --mode 2 --engine-type 1 \
        --disable-self-update 1 2>/dev/null | tr -d '\r') || rc=$?
      check_peak_run "$1" "$rc" "$line"
      [ -s "$modules_at_peak" ] || fail "$1: peak_run listed no modules"
      fresh_machine "$data/yard"
      log=$(product_log); [ -z "$log" ] || rm -f "$log"
    fi
    runs=$((runs + 1))
    local trace=/dev/null folder=${exe%/*}
    [ -z "${QL_PEAK_TRACE:-}" ] || trace=$data/peak-trace-$1-$runs.txt
    # The installer's own process: its command line starts with its path
    # (peak_run's names it only further on).
    watch_smaps "$1" "^\\S*[/\\\\]${folder##*/}[/\\\\]QuilloraneInstaller\\.exe --mode"
    line=$("$wine" "$peak_run" "$exe" --mode 2 --engine-type 1 --disable-self-update 1 \
      2>"$trace" | tr -d '\r') || rc=$?
    check_peak_run "$1" "$rc" "$line"
    check_payload "$1" "$drive_c/QuilloraneData/Component"
    ms=$(child_ms "$line")
    log=$(product_log)
    if [ -n "$log" ] && { [ -z "${best[$1]:-}" ] || ((ms < best[$1])); }; then
      best[$1]=$ms; phases[$1]=$(tr -d '\r' < "$log" | awk -v wall="$ms" -f "$root/bench/install/phases.awk")
    fi
    keep_breakdown "$1" "$line"
  fi
  wall[$1]+="${ms:-0} "
}

alternate_rounds "${sides[@]}"

# The program a user downloads: the stamped copy run here, as linked beside it.
built_dir=${installer%/*}
shipped=$(stat -c %s "$data/mode2/QuilloraneInstaller.exe")
# "<bytes> bytes (<MiB> MiB)", or "?" when there is no figure.
size_line() {
  if [[ ${1:-} =~ ^[0-9]+$ ]]; then awk -v b="$1" 'BEGIN { printf "%d bytes (%.2f MiB)", b, b / 1048576 }'; else echo "?"; fi
}
echo "size of the installer program (its skins and the 7-Zip library inside)"
printf "  %-52s %s\n" "as linked, debug information inside" "$(size_line "$(cat "$installer.linked-size" 2>/dev/null)")"
printf "  %-52s %s\n" "its debug information (QuilloraneInstaller.debug)" \
  "$(size_line "$(stat -c %s "$built_dir/QuilloraneInstaller.debug" 2>/dev/null)")"
echo "shipped installer: $(size_line "$shipped") (stamped, debug information split off; aim <= 3.75 MiB)"
[ -z "${QL_BENCH_BASELINE:-}" ] ||
  echo "  baseline's stamped copy: $(size_line "$(stat -c %s "$data/mode2-baseline/QuilloraneInstaller.exe")")"

read -r y_lo y_hi < <(stats "${wall[yardstick]}")
read -r u_lo u_hi < <(stats "${wall[yardstick-unhashed]}")
echo "silent install of $((archive_bytes >> 20)) MiB of archives (1 GiB unpacked) from loopback, $rounds rounds in" \
  "alternating order (best, range in ms; each side from the start of its first process to the end of its last)"
printf "  %-52s %6d ms  (%d-%d)\n" "curl + md5sum + 7zz x -mmt=1, one after the other" "$y_lo" "$y_lo" "$y_hi"
printf "  %-52s %6d ms  (%d-%d)\n" "curl + 7zz x -mmt=1 (the same runs, md5sum left out)" "$u_lo" "$u_lo" "$u_hi"
for side in "${installers[@]}"; do
  read -r i_lo i_hi < <(stats "${wall[$side]}")
  printf "  %-52s %6d ms  (%d-%d)\n" "QuilloraneInstaller --mode 2 under Wine ($side)" "$i_lo" "$i_lo" "$i_hi"
  awk -v y="$y_lo" -v u="$u_lo" -v i="$i_lo" -v s="$side" 'BEGIN {
    printf "  time ratio %s/yardstick: %.2f (aim <= 1.0); against curl + 7zz alone: %.2f\n", s, i / y, i / u }'
done
read -r f_lo f_hi < <(stats "${wall[installer_layers]}")
printf "  %-52s %6d ms  (%d-%d)\n" "the installer's layers without it (installer_layers)" "$f_lo" "$f_lo" "$f_hi"
awk -v y="$y_lo" -v f="$f_lo" 'BEGIN { printf "  time ratio installer_layers/yardstick: %.2f\n", f / y }'
for side in "${sides[@]}"; do
  if [ "$side" = layer ]; then
    echo "  the archive layer alone on the same archives, in-process, fastest run (ms):"
  else
    echo "  phases of the fastest $side run (ms):"
  fi
  awk '{ printf "    %-28s %6d\n", $1, $2 }' <<<"${phases[$side]:-}"
done
for side in "${installers[@]}"; do
  awk -v p="$(awk '$1 == "extraction" { print $2 }' <<<"${phases[$side]:-}")" -v l="${best[layer]:-0}" -v s="$side" '
    BEGIN { if (p > 0 && l > 0)
      printf "  extraction phase of the %s against the layer alone (load, extract, release): %.2f (aim <= 1.0)\n",
        s, p / l }'
done
for side in "${installers[@]}" layer installer_layers; do
  [ -n "${peaks[$side]:-}" ] || continue
  read -r p_lo p_hi < <(stats "${peaks[$side]}")
  case $side in
    layer) what="the archive layer alone (either archive)" aim="" ;;
    installer_layers) what="the installer's layers without it (installer_layers)" aim="" ;;
    *) what="the $side" aim="; aim <= 61.0 MiB, 64,000,000 bytes" ;;
  esac
  awk -v lo="$p_lo" -v hi="$p_hi" -v w="$what" -v a="$aim" 'BEGIN {
    printf "  peak working set of %s: %.1f MiB (%.1f-%.1f%s)\n", w, hi / 1048576, lo / 1048576, hi / 1048576, a }'
  if [ -n "${breakdown[$side]:-}" ]; then
    echo "  $side's highest peak as Linux sees it:"
    sed 's/^/    /' <<<"${breakdown[$side]}"
  fi
done

if ((${#failures[@]} > 0)); then
  echo "install bench FAILED:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
