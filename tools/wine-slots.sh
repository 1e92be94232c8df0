# The test rig's Wine slots: one per ctest worker, each a copy of the rig's
# prefix with a wineserver, an Xvfb display and a held desktop of its own, so
# that window tests and IPC tests run side by side instead of one at a time.
# The build's wine-exec picks a case's slot from what ctest hands it. Sourced.
#
#   start_wine_slots <Windows build folder> <count> [cores]
#     makes the slots afresh from the rig's prefix (which must be ready),
#     starts them and writes the resource file ctest takes with
#     --resource-spec-file (wine_slots_resources); sets $wine_slots_spec.
#     Returns 1, having said why, when a slot cannot start. `cores` (by
#     default `count`) is how many runs that keep a core busy go at once.
#   check_wine_slots
#     fails when a program wrote into a file the slots share with the rig's
#     prefix (tools/wine-prefix-copy.sh).
#   report_wine_slots
#     says how much processor time each slot's wineserver used, names any
#     program still running in a slot that used more than 20 s of it, any
#     TCP connection a slot's wineserver still holds (or that ss is missing),
#     and the connections the slots' sweeper reset (below).
#   stop_wine_slots
#     ends every slot's programs and the sweeper; the prefixes stay for a
#     look afterwards.
#
# While the slots run, a sweeper resets (ss -K) a TCP connection with unread
# input that only a slot's wineserver holds while that server keeps a core
# busy, seen so three times 5 s apart: Wine 8 keeps the socket of a program
# killed while one of its threads waited on it (select), and polls its unread
# input in a loop for as long as it stands, slowing every later case of the
# slot; a reset makes Wine stop polling it (tried by hand). The rig's
# fault server resets such connections itself; the other servers (nginx, the
# web API's and others' stand-ins) close them plainly, which Wine does not
# take. Without ss, or without the right to reset (root), there is no
# sweeper.

. "$(dirname "${BASH_SOURCE[0]}")/wine-desktop.sh"

wine_slots_prefixes=()
wine_slots_sweeper=""

# Whether the process `pid` runs in one of the prefixes that follow (its
# WINEPREFIX), read without starting a process.
_wine_slots_server_of() {
  local pid=$1 entry prefix
  shift
  while IFS= read -r -d '' entry; do
    [[ $entry == WINEPREFIX=* ]] || continue
    for prefix in "$@"; do [ "${entry#WINEPREFIX=}" = "$prefix" ] && return 0; done
    return 1
  done 2>/dev/null <"/proc/$pid/environ"
  return 1
}

# The sweeper (see the head): every 5 s, the connections with unread input
# that only a slot's wineserver holds while that server keeps a core busy; one
# seen so three times running is reset, and written to <slots>/released.log.
# A live program's socket can also be held by the server alone (one that only
# connected and waits holds no descriptor of it), but its server does not spin.
_wine_slots_sweep() {
  local dir=$1 pid busy sockets line key src dst ticks hz closed stat
  local -a fields
  shift
  local -A seen=() now=() before=()
  hz=$(getconf CLK_TCK)
  : >"$dir/released.log"
  while sleep 5; do
    busy=" "
    # Read by the shell itself: a process per wineserver and slot each time
    # (a grep of its environment, an awk of its times) took 5-7 % of a core.
    for pid in $(pgrep wineserver); do
      _wine_slots_server_of "$pid" "$@" || continue
      stat=
      read -r stat 2>/dev/null <"/proc/$pid/stat" || continue
      read -ra fields <<<"${stat##*) }"
      ticks=$((fields[11] + fields[12]))
      # 4 of the last 5 s on a core.
      if [ -n "${before[$pid]:-}" ] && ((ticks - before[$pid] >= 4 * hz)); then busy+="$pid "; fi
      before[$pid]=$ticks
    done
    now=()
    if [ "$busy" != " " ]; then
      sockets=$(ss -tnpH 2>/dev/null) || sockets=
      while read -r line; do
        [ -n "$line" ] || continue
        read -r _ src dst _ <<<"$line"
        key="$src $dst"
        now[$key]=$((${seen[$key]:-0} + 1))
        if ((now[$key] >= 3)); then
          # ss -K names what it closed, and ends with 0 when it closed nothing.
          closed=$(ss -K -tnH src "$src" dst "$dst" 2>/dev/null) || closed=""
          [ -z "$closed" ] || echo "$line" >>"$dir/released.log"
          unset "now[$key]"
        fi
      done < <(awk -v busy="$busy" '
        # state, unread, unsent, local, peer, users:(("name",pid=N,fd=F),...)
        # A socket whose peer closed with nothing unread goes on being polled
        # after a reset (Wine takes it for a hang-up), and is also what an idle
        # kept connection of a live program looks like: only unread input counts.
        $2 > 0 && index($0, "users:(") {
          holders = substr($0, index($0, "users:("))
          alone = 1; n = 0
          while (match(holders, /pid=[0-9]+/)) {
            if (index(busy, " " substr(holders, RSTART + 4, RLENGTH - 4) " ") == 0) alone = 0
            n++; holders = substr(holders, RSTART + RLENGTH)
          }
          if (alone && n > 0) print $1, $4, $5, $2
        }' <<<"$sockets")
    fi
    seen=()
    for key in "${!now[@]}"; do seen[$key]=${now[$key]}; done
  done
}

# One slot: its prefix, its display, its wineserver, Wine's services and the
# desktop. Runs in a subshell of its own; says what failed.
_start_wine_slot() {
  local win=$1 slot=$2 prefix=$3
  local fd_file=$prefix/.ql-xvfb-display
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" </dev/null >"$prefix/.ql-xvfb.log" 2>&1 &
  echo $! >"$prefix/.ql-xvfb.pid"
  local n=
  for _ in $(seq 100); do
    n=$(tr -dc 0-9 <"$fd_file")
    [ -n "$n" ] && break
    kill -0 "$(cat "$prefix/.ql-xvfb.pid")" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$n" ]; then
    echo "wine slot $slot: Xvfb did not start:" >&2
    sed 's/^/  | /' "$prefix/.ql-xvfb.log" >&2
    return 1
  fi
  echo ":$n" >"$prefix/.ql-display"
  if ((wine_slots_own_hosts)); then
    _wine_slot_hosts "$slot" >"$prefix/.ql-hosts" || return 1
    # The roots the slot's programs see as the host's (wine-exec puts the file
    # over the host's bundle): the rig's CA alone, which the prefix already
    # trusts as a machine root. Wine parses the host's whole bundle (146
    # certificates on Debian) in each process that first uses the ROOT store,
    # writes each to the registry and reads them all back at every opening of
    # the store: with the CA alone, the installer's end-to-end and engine
    # cases took 14-18 % less processor time on two cores.
    cp "$(dirname "${BASH_SOURCE[0]}")/../testing/web_api/certs/ca.pem" "$prefix/.ql-roots.crt" || return 1
  fi
  export CTEST_RESOURCE_GROUP_0_WINE="id:$slot,slots:1"
  # One wineserver for the whole run: each test program then starts in well
  # under a second.
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -p 60 </dev/null >>"$prefix/.ql-services.log" 2>&1
  # Wine's own services start once, alone: programs that start them all at
  # the same moment can hang at exit after passing.
  # Its output goes to a file: the services it starts inherit it and live on.
  if ! "$win/wine-exec" cmd.exe /c exit 0 </dev/null >"$prefix/.ql-services.log" 2>&1; then
    echo "wine slot $slot: Wine's services did not start in $prefix:" >&2
    sed 's/^/  | /' "$prefix/.ql-services.log" >&2
    return 1
  fi
  # The first window program of a slot starts Wine's desktop process, which
  # would hold that test's output open: a program of the rig starts it first
  # and keeps it up (testing/process/desktop_anchor.cc).
  if ! hold_wine_desktop "$win" "$win/wine-exec" "$prefix/.ql-desktop-ready"; then
    echo "wine slot $slot: the desktop anchor did not start" >&2
    return 1
  fi
  echo "$wine_desktop_pid" >"$prefix/.ql-anchor.pid"
  # The anchor lives on after this subshell: stop_wine_slots ends it.
  disown "$wine_desktop_pid" 2>/dev/null || true
}

# The product reports to its collector at a fixed host name and port, and the
# tests run the collector there. Each slot maps that name to a loopback
# address of its own (127.0.81.<slot + 1>), so the collector cases of all
# slots run side by side. wine-exec puts the slot's hosts file over
# /etc/hosts in a mount namespace of the program's own, which needs root;
# without it the slots share 127.0.0.1 and ctest runs those cases one at a
# time (the resource "collector8081" then has a single unit).
wine_slots_collector_host=report.quillorane.test
wine_slots_own_hosts=0

_wine_slot_hosts() {
  local slot=$1
  awk -v name="$wine_slots_collector_host" '
    /^[[:space:]]*(#|$)/ { print; next }
    { line = $1; for (i = 2; i <= NF; i++) if ($i != name) line = line " " $i
      if (line != $1) print line }' /etc/hosts || return 1
  echo "127.0.81.$((slot + 1)) $wine_slots_collector_host"
}

_wine_slots_probe_hosts() {
  local probe
  probe=$(mktemp) || return 1
  cp /etc/hosts "$probe" && echo "127.0.81.255 ql-probe.quillorane.test" >>"$probe"
  unshare -m --propagation slave /bin/sh -c 'mount --bind "$0" /etc/hosts && grep -q ql-probe /etc/hosts' \
    "$probe" 2>/dev/null
  local rc=$?
  rm -f "$probe"
  return $rc
}

# wine_slots_resources <slots> <collector units> <cores>: ctest's resource
# file. A "wine" slot per worker; "collector8081" a unit per slot that has an
# address of its own, or one for all; "core" a unit per core, which a run
# that keeps a core busy from start to end takes (ql_add_gtest's BUSY_CORE):
# more of them than cores only stretch each one towards its time-out.
wine_slots_resources() {
  local count=$1 collectors=$2 cores=$3 slot
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"wine": ['
  for ((slot = 0; slot < count; slot++)); do
    ((slot)) && printf ', '
    printf '{"id": "%d", "slots": 1}' "$slot"
  done
  printf '], "collector8081": ['
  for ((slot = 0; slot < collectors; slot++)); do
    ((slot)) && printf ', '
    printf '{"id": "%d", "slots": 1}' "$slot"
  done
  printf '], "core": [{"id": "0", "slots": %d}]}]}\n' "$cores"
}

start_wine_slots() {
  local win=$1 count=$2 cores=${3:-$2}
  local base
  base=$(sed -n 's/^QL_WINEPREFIX:PATH=//p' "$win/CMakeCache.txt")
  [ -n "$base" ] || { echo "wine slots: no QL_WINEPREFIX in $win/CMakeCache.txt" >&2; return 1; }
  local dir=$base-slots
  mkdir -p "$dir"
  local slot pids=() failed=0
  wine_slots_prefixes=()
  # Every run starts from the rig's prefix as it is made: nothing a case of
  # an earlier run left behind reaches this one. The copies are taken while
  # no program runs in it (wine-exec holds this lock while one does).
  exec {lock}>"$base.run-lock"
  flock "$lock"
  # The copies share Wine's own files with the rig's prefix: a full copy
  # took 11 s on two loaded cores, and a run makes four or more.
  for ((slot = 0; slot < count; slot++)); do
    "$(dirname "${BASH_SOURCE[0]}")/wine-prefix-copy.sh" "$base" "$dir/$slot" ||
      { echo "wine slot $slot: cannot copy $base" >&2; failed=1; }
  done
  exec {lock}>&-
  ((failed == 0)) || return 1
  wine_slots_own_hosts=0
  if _wine_slots_probe_hosts; then
    wine_slots_own_hosts=1
  else
    echo "wine slots: no mount namespace here (needs root): the collector cases run one at a time" >&2
  fi
  for ((slot = 0; slot < count; slot++)); do
    wine_slots_prefixes+=("$dir/$slot")
    _start_wine_slot "$win" "$slot" "$dir/$slot" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  if [ "$(id -u)" = 0 ] && command -v ss >/dev/null; then
    _wine_slots_sweep "$dir" "${wine_slots_prefixes[@]}" &
    wine_slots_sweeper=$!
  fi
  wine_slots_spec=$dir/resources.json
  local collectors=1
  ((wine_slots_own_hosts)) && collectors=$count
  wine_slots_resources "$count" "$collectors" "$cores" >"$wine_slots_spec"
  ((failed == 0))
}

# Fails, naming them, when a program of the run wrote into a file a slot
# shares with the rig's prefix, and so into the rig's prefix and the later
# runs' slots.
check_wine_slots() {
  local prefix failed=0
  for prefix in "${wine_slots_prefixes[@]}"; do
    "$(dirname "${BASH_SOURCE[0]}")/wine-prefix-copy.sh" --written "$prefix" || failed=1
  done
  ((failed == 0))
}

# A slot whose programs all ran many times slower than in other runs was seen
# once: a program left spinning in it would have made its wineserver busy for
# every later case of that slot. Such a program is named here, while it runs.
# So is each TCP connection its wineserver still holds at the end (the
# server holds the descriptors of its programs' sockets): one a test program
# had opened with bytes left unread outlived the program, stayed readable,
# and kept its slot's server polling it without end, a core's worth of work
# that slowed the slot's later cases.
report_wine_slots() {
  local hz slot=0 prefix environ pid stat ticks name servers="" held="" connections sockets="" ss_note=""
  hz=$(getconf CLK_TCK)
  if ! command -v ss >/dev/null; then
    ss_note="wine slots: no ss here (iproute2): the connections they hold are not listed"
  elif ! sockets=$(ss -tnpH 2>&1); then
    ss_note="wine slots: ss failed (${sockets%%$'\n'*}): the connections they hold are not listed"
    sockets=""
  fi
  for prefix in "${wine_slots_prefixes[@]}"; do
    for environ in $(grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null); do
      pid=${environ#/proc/}
      pid=${pid%/environ}
      stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
      # utime and stime: the 12th and 13th fields after the name's ")".
      ticks=$(awk '{ print $12 + $13 }' <<<"${stat##*) }")
      name=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-120)
      name=${name% }
      if [[ $name == */wineserver* ]]; then
        servers+=" $slot:$((ticks / hz))"
        connections=$(awk -v slot="$slot" -v pid="pid=$pid," 'index($0, pid) {
          print "wine slot " slot ": its wineserver holds a connection (state, unread, unsent, local, peer, " \
                "holders): " $1 " " $2 " " $3 " " $4 " " $5 " " substr($0, index($0, "users:(")) }' <<<"$sockets")
        if [ -n "$connections" ]; then held+=$connections$'\n'; fi
      elif ((ticks / hz > 20)); then
        echo "wine slot $slot: still running after $((ticks / hz)) s of processor time: $pid $name"
      fi
    done
    slot=$((slot + 1))
  done
  echo "wine slots' wineservers, seconds of processor time (slot:seconds):${servers:- none found}"
  [ -z "$servers" ] || [ -z "$ss_note" ] || echo "$ss_note"
  printf '%s' "$held"
  local released=${wine_slots_prefixes[0]:-}
  released=${released%/*}/released.log
  if [ -s "$released" ]; then
    awk '{ print "wine slots: reset a connection only a busy wineserver held, with input unread, " \
                 "seen three times 5 s apart (state, local, peer, unread): " $1 " " $2 " " $3 " " $4 }' "$released"
  fi
  return 0
}

stop_wine_slots() {
  local prefix pid
  if [ -n "$wine_slots_sweeper" ]; then
    # Its status after the kill is 143: callers that end on errors go on.
    kill "$wine_slots_sweeper" 2>/dev/null || true
    wait "$wine_slots_sweeper" 2>/dev/null || true
    wine_slots_sweeper=""
  fi
  for prefix in "${wine_slots_prefixes[@]}"; do
    # Wine's programs first, their display last.
    for pid in "$prefix/.ql-anchor.pid" wineserver "$prefix/.ql-xvfb.pid"; do
      if [ "$pid" = wineserver ]; then
        WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
        continue
      fi
      [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null
      rm -f "$pid"
    done
  done
  wine_slots_prefixes=()
}
