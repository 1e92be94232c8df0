# What the install benches share: the Wine prefix and services of a bench, the
# stamped installer, the fresh machine state before every install, the rounds
# in alternating order and the checks of each install. Sourced by the benches'
# run.sh after component_set.sh; each function uses the caller's $root, $win,
# $data, $www and `fail`.

# The bench's own Wine prefix (in $data), Wine's services and desktop, nginx
# serving $www and the web API stand-in; exports WINEPREFIX and sets $wine,
# $prefix, $drive_c, $nginx_port. Everything started here stops when the
# caller's shell exits.
#   start_install_services <bench name>
start_install_services() {
  local name=$1 api_port
  api_port=$(sed -n 's/^QL_WEB_API_PORT:[A-Z]*=//p' "$win/CMakeCache.txt")
  nginx_port=$(sed -n 's/^QL_HTTP_RIG_PORT_BASE:[A-Z]*=//p' "$win/CMakeCache.txt")
  prefix=$data/wineprefix
  drive_c=$prefix/drive_c
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
  wine=$root/tools/wine64.sh  # without address randomization, as every Wine start here
  # The test CA is one of the prefix's trusted roots (tools/wine-prefix.sh).
  bash "$root/tools/wine-prefix.sh" "$prefix" >/dev/null
  trap stop_install_services EXIT
  /usr/lib/wine/wineserver -p 60 </dev/null >/dev/null 2>&1
  "$wine" cmd.exe /c exit 0 >/dev/null 2>&1 || true
  hold_desktop "$name"
  bash "$root/testing/http/rig.sh" nginx-start "$data/nginx" "$nginx_port" "$www" 2>"$data/nginx-start.log" ||
    { cat "$data/nginx-start.log"; echo "$name: nginx does not start"; exit 1; }
  bash "$root/testing/web_api/rig.sh" start "$data/web_api" "$api_port" "$web_api" "$www" \
    "http://127.0.0.1:$nginx_port/files" 2>"$data/web_api-start.log" ||
    { cat "$data/web_api-start.log"; echo "$name: the web API stand-in does not start"; exit 1; }
}

# Windows always has its desktop. Wine starts its desktop process
# (explorer.exe /desktop) when a program first uses the window station, and
# ends it a second after the last program has left: each install would pay
# that start (about 0.3 s here, when the installer's COM apartment makes its
# window), which no Windows machine does. Like Wine's services above, the
# desktop is started once, by a program of the rig that keeps it up until the
# services stop (testing/process/desktop_anchor.cc).
#   hold_desktop <bench name>
hold_desktop() {
  . "$root/tools/wine-desktop.sh"
  hold_wine_desktop "$win" "$wine" "$data/desktop-ready" && return 0
  echo "$1: Wine's desktop does not start (is testing/process/ql_desktop_anchor.exe built?)"
  exit 1
}

stop_install_services() {
  local rc=$?
  set +e
  declare -F release_wine_desktop >/dev/null && release_wine_desktop
  bash "$root/testing/web_api/rig.sh" stop "$data/web_api" >/dev/null 2>&1
  bash "$root/testing/http/rig.sh" nginx-stop "$data/nginx" >/dev/null 2>&1
  /usr/lib/wine/wineserver -k >/dev/null 2>&1
  exit $rc
}

# A copy of the installer (the build's own, or the one given) stamped with the
# bench's record in the given install mode (0 shows the main window, 2 installs
# silently): no links, no client started afterwards.
#   stamp_installer <mode> <output exe> [installer exe]
stamp_installer() {
  cat > "$data/install-record-$1.json" <<EOS
{"channel_id": 2000, "build_id": 1, "source_trace": "bench", "version": "1.0.0.0", "display_name": "Quillorane",
 "auto_start_market": 1, "create_desktop_link": 0, "create_start_menu_link": 0, "show_tray_icon": 0,
 "install_mode": $1, "pullup_type": 0}
EOS
  mkdir -p "$(dirname "$2")"
  "$stamp" "${3:-$installer}" "$data/install-record-$1.json" "$2" >/dev/null
}

# A fresh machine for every install: no product keys but the endpoint switch,
# no product folders (the telemetry's stored events and the state databases in
# the user's AppData among them: with no collector in the bench, every install
# would otherwise find all earlier installs' events and keep them in memory),
# nor the extra folders given.
#   fresh_machine [folder...]
fresh_machine() {
  local root_key
  "$wine" reg delete 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillorane' /f >/dev/null 2>&1 || true
  "$wine" reg delete 'HKCR\Quillorane' /f >/dev/null 2>&1 || true
  for root_key in HKLM HKCU; do
    "$wine" reg delete "$root_key\\SOFTWARE\\Orvalis" /f >/dev/null 2>&1 || true
    "$wine" reg add "$root_key\\SOFTWARE\\Orvalis\\Quillorane" /v api_debug_mode /t REG_QWORD /d 1 /f >/dev/null 2>&1
  done
  rm -rf "$drive_c/Program Files/Orvalis" "$drive_c/QuilloraneData" "$drive_c"/users/*/AppData/Roaming/Orvalis "$@"
  sync
}

# $rounds rounds of `run_one <side>` for every side given, the order turned
# round every round, then a fresh machine.
#   alternate_rounds <side> <side> [side...]
alternate_rounds() {
  local round i sides=("$@")
  for ((round = 0; round < rounds; round++)); do
    if ((round % 2 == 0)); then
      for ((i = 0; i < ${#sides[@]}; i++)); do run_one "${sides[i]}"; done
    else
      for ((i = ${#sides[@]} - 1; i >= 0; i--)); do run_one "${sides[i]}"; done
    fi
  done
  fresh_machine
}

# What every install of a round is checked for, whatever the bench: peak_run's
# exit code and the installer's (the first word of peak_run's line), and the
# payload of both components, byte for byte, against the component set's
# lists (in <lists folder>, $data when not given).
#   check_peak_run <side> <peak_run's exit code> <peak_run's line>
#   check_payload <side> <folder of the components> [lists folder]
check_peak_run() {
  [ "$2" = 0 ] || fail "$1: peak_run exited with $2"
  case $3 in
    exit=0\ *) ;;
    *) fail "$1: the program ended with '${3%% *}'" ;;
  esac
}
check_payload() {
  local c lists=${3:-$data}
  for c in client engine; do
    (cd "$2/$c" 2>/dev/null && md5sum --quiet -c "$lists/$c.md5" >/dev/null 2>&1) ||
      fail "$1: the $c payload is missing or differs from the source"
  done
}

# The peak working set in peak_run's line, in bytes.
#   peak_working_set <peak_run's line>
peak_working_set() { sed -n 's/.*peak_working_set=\([0-9]*\).*/\1/p' <<<"$1"; }

# "lowest highest" of a list of whole numbers.
stats() { tr ' ' '\n' <<<"$1" | awk 'NF { n++; if (n == 1 || $1 < lo) lo = $1; if (n == 1 || $1 > hi) hi = $1 }
  END { printf "%d %d\n", lo, hi }'; }
