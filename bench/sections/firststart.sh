# shellcheck shell=bash
# The firststart figure. Sourced by scripts/bench.

# The first start of a new user: five cities in five states, each city's three pages asked in
# turn as the client's update does, against a cold gateway whose upstreams answer after
# $NIMBREL_BENCH_LATENCY_MS (default 300) ms.
first_paths=(MA GA FL AZ CO)
# first_gateway <name> <latency> <settings>: a cold gateway in front of two made-up services with
# that latency, whose nimbrel-server.conf holds the settings; sets live_port.
first_gateway() {
  upstream "$1-awc" "$2" || return 1
  local awc=$upstream_port
  upstream "$1-nws" "$2" || return 1
  local nws=$upstream_port
  mkdir -p "$work/$1-config/nimbrel"
  printf '%b' "$3" >"$work/$1-config/nimbrel/nimbrel-server.conf"
  XDG_CONFIG_HOME="$work/$1-config" "$dir/server/nimbrel-server" --listen 127.0.0.1:0 --live \
    --contact bench@example.org --awc-base "http://127.0.0.1:$awc" \
    --nws-base "http://127.0.0.1:$nws" --cache "$work/$1-cache" --log "$work/$1.log" \
    >"$work/$1.out" 2>&1 &
  started+=($!)
  await 10 grep -q '^listening on ' "$work/$1.out" || { cat "$work/$1.out" >&2; return 1; }
  live_port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/$1.out")
}
# update <port> <folder>: the fifteen pages one after the other; sets update_ms and
# update_unfilled (places of the state pages still being fetched or not retrieved).
update() {
  mkdir -p "$2"
  local s begun
  begun=$(date +%s%N)
  for s in "${first_paths[@]}"; do
    ask "$1" "/iwin/$s/hourly.html" "$2/$s-hourly"
    ask "$1" "/iwin/$s/state.html" "$2/$s-state"
    ask "$1" "/iwin/$s/allwarnings.html" "$2/$s-warnings"
  done
  update_ms=$((($(date +%s%N) - begun) / 1000000))
  update_unfilled=$(cat "$2/"*-state | grep -oiE "still being fetched|could not be retrieved" |
    wc -l)
}
# first_updates <name> <latency> <settings>: sets first_ms, first_unfilled, second_ms,
# second_unfilled and first_requests.
first_updates() {
  first_gateway "$1" "$2" "$3" || return 1
  update "$live_port" "$work/$1-first"
  first_ms=$update_ms first_unfilled=$update_unfilled
  first_requests=$(cat "$work/$1-awc.requests" "$work/$1-nws.requests" | wc -l)
  update "$live_port" "$work/$1-second"
  second_ms=$update_ms second_unfilled=$update_unfilled
  stop_started
}

figure_firststart() {
  local latency=${NIMBREL_BENCH_LATENCY_MS:-300}
  echo "A new user's first update and the one after it: five cities in five states (MA GA FL AZ CO,"
  echo "54 places on their state pages), each city's three pages in turn, against a cold"
  echo "nimbrel-server --live whose made-up services answer after $latency ms; beside the same with"
  echo "one request a second and a burst of 1 to every host (RequestsPerSecond=1, Burst=1)"
  first_updates firstref "$latency" '[General]\nRequestsPerSecond=1\nBurst=1\n' || return 1
  local ref_first=$first_ms ref_first_unfilled=$first_unfilled ref_second=$second_ms
  local ref_second_unfilled=$second_unfilled ref_requests=$first_requests
  first_updates first "$latency" '' || return 1
  row "measure" "--live" "1 a second, burst 1" "" "goal"
  row "first update (wall)" "$first_ms ms" "" "$ref_first ms" "<= 60000 ms"
  row "  places still being fetched after it" "$first_unfilled of 54" "" \
    "$ref_first_unfilled of 54" "0"
  row "  upstream requests during it" "$first_requests" "" "$ref_requests" ""
  row "second update (wall)" "$second_ms ms" "" "$ref_second ms" "<= 3000 ms"
  row "  places still being fetched after it" "$second_unfilled of 54" "" \
    "$ref_second_unfilled of 54" "0"
}
