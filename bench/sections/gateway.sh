# shellcheck shell=bash
# What the figures of nimbrel-server --live share: the made-up weather services, the gateway
# in front of them, one simple request, and a process's resident memory. Sourced by scripts/bench.

# upstream <name>: starts the made-up weather service, logging what it is asked to
# $work/<name>.requests; sets upstream_port.
upstream() {
  workdir
  : >"$work/$1.requests"
  "$dir/bench/bench_upstream" --log "$work/$1.requests" ${2:+--latency-ms "$2"} \
    >"$work/$1.out" 2>&1 &
  started+=($!)
  await 10 grep -q '^listening on ' "$work/$1.out" || { cat "$work/$1.out" >&2; return 1; }
  upstream_port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/$1.out")
}

upstream_requests() { cat "$work/awc.requests" "$work/nws.requests" | wc -l; }

# cycles_against <port> <cycles>: runs bench_cycle; sets the array measured.
declare -A measured=()
cycles_against() {
  measured=()
  local key value
  while read -r key value; do measured[$key]=$value; done < <(
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/run \
      "$dir/bench/bench_cycle" --port "$1" --timed "$2" --cycles "$2" 2>>"$work/live.err"
  ) || true
  [ -n "${measured[cycle_ms_median]:-}" ] || { cat "$work/live.err" >&2; return 1; }
}

# settled: true once the upstreams have been asked nothing for three seconds.
settled() {
  local before
  before=$(upstream_requests)
  sleep 3
  [ "$(upstream_requests)" -eq "$before" ]
}

# gateway <name>: starts the made-up AWC and NWS and nimbrel-server --live in front of them,
# with an empty cache; sets live_port and live_pid.
gateway() {
  upstream awc || return 1
  local awc=$upstream_port
  upstream nws || return 1
  local nws=$upstream_port
  "$dir/server/nimbrel-server" --listen 127.0.0.1:0 --live --contact bench@example.org \
    --awc-base "http://127.0.0.1:$awc" --nws-base "http://127.0.0.1:$nws" \
    --cache "$work/$1-cache" --log "$work/$1.log" >"$work/$1.out" 2>&1 &
  started+=($!)
  live_pid=$!
  await 10 grep -q '^listening on ' "$work/$1.out" || { cat "$work/$1.out" >&2; return 1; }
  live_port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/$1.out")
}

# ask <port> <path> <answer file>: one simple request, read until the server closes (a minute
# at most).
ask() {
  exec 3<>"/dev/tcp/127.0.0.1/$1" || return 1
  printf 'GET %s\r\n\r\n' "$2" >&3
  # A server that never closes costs a minute, not the run.
  timeout 60 cat <&3 >"$3" || true
  exec 3<&-
}

vmrss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
