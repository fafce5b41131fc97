# shellcheck shell=bash
# The helpers every figure uses: benchmark tables, the side-by-side rows, the processes and
# the work folder of a run, and nimbrel-server on a free port. Sourced by scripts/bench.

# table <executable> [benchmark options...]: runs one benchmark program and prints each
# benchmark's time per call and, where it counts bytes, its throughput in MB/s (10^6 bytes).
table() {
  local program=$dir/bench/$1 log=$dir/bench/$1.log
  shift
  "$program" --benchmark_format=csv "$@" 2>"$log" | awk '
    function field(line, n,   i, c, quoted, out, k) {
      k = 1; out = ""; quoted = 0
      for (i = 1; i <= length(line); i++) {
        c = substr(line, i, 1)
        if (c == "\"") { quoted = !quoted; continue }
        if (c == "," && !quoted) { if (k == n) return out; k++; out = ""; continue }
        out = out c
      }
      return k == n ? out : ""
    }
    function human(t, unit,   ns) {
      ns = t * (unit == "s" ? 1e9 : unit == "ms" ? 1e6 : unit == "us" ? 1e3 : 1)
      if (ns >= 1e9) return sprintf("%.2f s", ns / 1e9)
      if (ns >= 1e6) return sprintf("%.2f ms", ns / 1e6)
      if (ns >= 1e3) return sprintf("%.2f us", ns / 1e3)
      return sprintf("%.0f ns", ns)
    }
    NR == 1 { printf "  %-44s %14s %10s %10s\n", "benchmark", "time per call", "MB/s", "calls"; next }
    {
      name = field($0, 1)
      sub(/\/iterations:[0-9]+$/, "", name)
      if (field($0, 9) == "true") { printf "  %-44s  error: %s\n", name, field($0, 10); next }
      bps = field($0, 6)
      printf "  %-44s %14s %10s %10s\n", name, human(field($0, 3), field($0, 5)),
             bps == "" ? "-" : sprintf("%.1f", bps / 1e6), field($0, 2)
    }' || { cat "$log" >&2; return 1; }
}

# quietly <command...>: runs a build step, showing its output only when it fails.
quietly() {
  local out
  out=$("$@" 2>&1) || { echo "$out" >&2; return 1; }
}

machine() {
  local cpu mem
  cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
  mem=$(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
  echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, $mem RAM, Linux $(uname -r)"
}

# row <measure> <nimbrel> <reference> <reference value> <goal>: one line of the side-by-side table.
row() { printf "  %-44s %11s   %-30s %11s   %s\n" "$1" "$2" "$3" "$4" "$5"; }
header() { row "measure" "nimbrel" "reference" "" "goal"; }

work=""
started=()
# stop_started: ends the processes this script started, by their ids.
stop_started() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  started=()
}
trap 'stop_started; [ -z "$work" ] || rm -rf "$work"' EXIT
workdir() {
  [ -n "$work" ] || { work=$(mktemp -d); mkdir -m 700 "$work/run"; mkdir "$work/home"; }
}

# await <seconds> <command...>: polls the command every 0.1 s until it succeeds.
await() {
  local tries=$(($1 * 10))
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# server <name>: starts nimbrel-server on a free loopback port; sets server_port.
server() {
  workdir
  "$dir/server/nimbrel-server" --listen 127.0.0.1:0 --log "$work/$1.log" >"$work/$1.out" 2>&1 &
  started+=($!)
  await 10 grep -q '^listening on ' "$work/$1.out" || { cat "$work/$1.out" >&2; return 1; }
  server_port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/$1.out")
}

# megabytes <kB>: VmRSS in MB of 10^6 bytes.
megabytes() {
  [ -n "${1:-}" ] && [ "$1" -ge 0 ] 2>/dev/null || { echo "-"; return; }
  awk -v k="$1" 'BEGIN { printf "%.1f MB", k * 1024 / 1e6 }'
}
