# Wine's desktop held by a program of the rig (testing/process/desktop_anchor.cc
# tells why), for the test and bench rigs. Sourced.
#   hold_wine_desktop <Windows build folder> <wine runner> <ready file>
#     starts the anchor with <wine runner> (a command that runs a Windows
#     program in the right prefix) and waits until the desktop is up; sets
#     $wine_desktop_pid; returns 1 when the anchor is not built or the
#     desktop does not come up.
#   release_wine_desktop
#     ends the anchor, if one runs.
hold_wine_desktop() {
  local anchor=$1/testing/process/ql_desktop_anchor.exe runner=$2 ready=$3
  wine_desktop_pid=
  [ -f "$anchor" ] || return 1
  rm -f "$ready"
  # Its output goes nowhere: the desktop process inherits it.
  "$runner" "$anchor" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 &
  wine_desktop_pid=$!
  for _ in $(seq 300); do
    [ -e "$ready" ] && return 0
    kill -0 "$wine_desktop_pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

release_wine_desktop() {
  [ -n "${wine_desktop_pid:-}" ] || return 0
  kill "$wine_desktop_pid" 2>/dev/null
  wait "$wine_desktop_pid" 2>/dev/null
  wine_desktop_pid=
}
