# shellcheck shell=bash
# What the cycle, idle and memory figures share: the peers from Debian, the ten cities, the
# in-process cycles, and the real binaries sampled under one Xvfb. Sourced by scripts/bench.

# The peers of the memory and idle figures come from Debian; they are installed here, at bench
# time only, never by scripts/setup.
peers=(meteo-qt wmweather+)
install_peers() {
  local missing=() p sudo=""
  for p in "${peers[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null 2>&1 || echo "  (could not install ${missing[*]})" >&2
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }

# ten_cities <folder> <interval> <start minimized>: writes weather.ini with the ten cities.
ten_cities() {
  mkdir -p "$1"
  {
    printf ' %d  0  %d \r\n 10 \r\n' "$2" "$3"
    printf '%s\r\n' BOSTON,MA PROVIDENCE,RI BURLINGTON,VT ATLANTA,GA MIAMI,FL PHOENIX,AZ \
      "DENVER/INT'L,CO" "DALLAS LOVE,TX" ANCHORAGE,AK HOUGHTON,MI
  } >"$1/weather.ini"
}

declare -A cycle=()
run_cycles() {
  [ ${#cycle[@]} -eq 0 ] || return 0
  server cycle
  local key value
  while read -r key value; do cycle[$key]=$value; done < <(
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/run \
      "$dir/bench/bench_cycle" --port "$server_port" --timed 200 --cycles 1000 2>"$work/cycle.err"
  ) || true
  stop_started
  [ -n "${cycle[cycle_ms_median]:-}" ] || { cat "$work/cycle.err" >&2; return 1; }
}

# The real binaries under one Xvfb with a tray, all started together and measured over the same
# windows: samples s0 (after start-up), s1 (20 s later) and s2 (60 s after s0).
declare -A pids=() cpu=() rss=()
ticks=$(getconf CLK_TCK)
sample() {
  local name pid
  for name in "${!pids[@]}"; do
    pid=${pids[$name]}
    [ -r "/proc/$pid/stat" ] || continue
    cpu[$name.$1]=$(sed 's/.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }')
    rss[$name.$1]=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  done
}
launch() {
  local name=$1
  shift
  env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb DISPLAY="$display" HOME="$work/home" \
    XDG_RUNTIME_DIR="$work/run" "$@" >"$work/$name.out" 2>&1 &
  started+=($!)
  pids[$name]=$!
}
first_cycle_done() { [ -f "$work/desktop.log" ] && [ "$(wc -l <"$work/desktop.log")" -ge 30 ]; }
syn_sent() { ss -tnp state syn-sent 2>/dev/null | grep -q "pid=${pids[timeout]},"; }
desktop_ran=""
run_desktop() {
  [ -z "$desktop_ran" ] || return 0
  desktop_ran=1
  install_peers
  server desktop
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.out" &
  started+=($!)
  await 10 test -s "$work/display" || { echo "Xvfb did not start" >&2; return 1; }
  display=:$(cat "$work/display")
  DISPLAY=$display trayer --edge bottom --align right --widthtype request --height 24 \
    >"$work/trayer.out" 2>&1 &
  started+=($!)
  await 10 env DISPLAY="$display" xdotool search --class trayer >/dev/null ||
    echo "  (trayer did not show up: no tray)" >&2

  "$dir/bench/bench_fullbacklog" 240 >"$work/fullbacklog.out" &
  started+=($!)
  await 5 test -s "$work/fullbacklog.out"
  ten_cities "$work/idle" 15 1
  ten_cities "$work/timeout" 15 1
  launch idle "$dir/src/nimbrel" --report-host 127.0.0.1 --image-host 127.0.0.1 \
    --port "$server_port" --folder "$work/idle"
  launch timeout "$dir/src/nimbrel" --report-host 127.0.0.1 --image-host 127.0.0.1 \
    --port "$(cat "$work/fullbacklog.out")" --folder "$work/timeout"
  launch sleep sleep 240
  launch widget "$dir/bench/bench_idlewidget"
  ! installed meteo-qt || launch meteo-qt meteo-qt
  ! installed wmweather+ || launch wmweather+ wmweather+ -s KBOS

  # Start-up is over when the first cycle's thirty requests have reached the server and the
  # other client is hanging in its first connect; then a moment for the hide to the tray.
  await 30 first_cycle_done ||
    echo "  (the tray client's first cycle did not finish)" >&2
  await 10 syn_sent || echo "  (no hanging connect seen for the time-out client)" >&2
  sleep 3
  sample s0
  idle_visible=$(env DISPLAY="$display" xdotool search --onlyvisible --name '^Nimbrel' 2>/dev/null |
    wc -l)
  sleep 20
  sample s1
  sleep 40
  sample s2
  stop_started
}

# cpu_used <name> <from> <to>: CPU seconds between two samples, or "-".
cpu_used() {
  local a=${cpu[$1.$2]:-} b=${cpu[$1.$3]:-}
  [ -n "$a" ] && [ -n "$b" ] || { echo "-"; return; }
  awk -v a="$a" -v b="$b" -v t="$ticks" 'BEGIN { printf "%.2f s", (b - a) / t }'
}

peer_label() {
  case $1 in
    sleep) echo "sleep (coreutils)" ;;
    widget) echo "idle Qt widget window" ;;
    *) echo "$1 $(version "$1")" ;;
  esac
}
