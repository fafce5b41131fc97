# shellcheck shell=bash
# The residency figure. Sourced by scripts/bench.

# The 49 states' documents as the client asks for them: hourly by region, the state forecast by
# forecast region, the warnings by state.
states=(AK AL AR AZ CA CO CT DE FL GA IA ID IL IN KS KY LA MA MD ME MI MN MO MS MT NC ND NE NH
  NJ NM NV NY OH OK OR PA RI SC SD TN TX UT VA VT WA WI WV WY)
client_paths() {
  local s hourly forecast
  for s in "${states[@]}"; do
    case $s in CT | RI) hourly=MA ;; NH | VT) hourly=ME ;; NJ) hourly=PA ;; *) hourly=$s ;; esac
    case $s in CT | RI) forecast=MA ;; *) forecast=$s ;; esac
    printf '%s\n' "/iwin/$hourly/hourly.html" "/iwin/$forecast/state.html" \
      "/iwin/$s/allwarnings.html"
  done
}

# ask_all <port>: asks every client path once, all at once; sets ask_ms, ask_bytes and
# ask_missing (the pages that say their document could not be had).
ask_all() {
  mkdir -p "$work/all"
  rm -f "$work/all/"*
  local path n=0 begun pids_asked=() i
  begun=$(date +%s%N)
  while read -r path; do
    ask "$1" "$path" "$work/all/$n" &
    pids_asked+=($!)
    n=$((n + 1))
  done < <(client_paths)
  for i in "${pids_asked[@]}"; do wait "$i" || true; done
  ask_ms=$((($(date +%s%N) - begun) / 1000000))
  ask_bytes=$(cat "$work/all/"* | wc -c)
  ask_missing=$({ grep -lisE "could not be retrieved|still being fetched" "$work/all/"* || true; } | wc -l)
}

figure_residency() {
  echo "Resident memory (VmRSS, MB of 10^6 bytes) of nimbrel-server --live with all 49 states"
  echo "cached (the 147 requests of a client with every state), beside the sample server after the"
  echo "same requests. The cold fill waits out each upstream host's limits, and a"
  echo "client waits 20 s at most, so the 147 are asked again, once the upstreams are quiet,"
  echo "until no page says that its document could not be retrieved or is still being fetched"
  gateway residency || return 1
  local started_rss begun passes=0 missing=147 fill_s
  started_rss=$(vmrss "$live_pid")
  begun=$(date +%s)
  while [ "$missing" -gt 0 ] && [ "$passes" -lt 6 ]; do
    ask_all "$live_port"
    missing=$ask_missing
    passes=$((passes + 1))
    await 1800 settled || true
  done
  fill_s=$(($(date +%s) - begun))
  local fill_requests
  fill_requests=$(upstream_requests)
  # Every page asked once more: from the cache now, though observations and warnings older than
  # their few minutes are fetched again (the page is made from the stale copy meanwhile).
  ask_all "$live_port"
  local warm_ms=$ask_ms warm_bytes=$ask_bytes warm_missing=$ask_missing live_rss
  live_rss=$(vmrss "$live_pid")
  await 600 settled || true
  local warm_requests=$(($(upstream_requests) - fill_requests))
  server residency-sample || return 1
  local sample_pid=${started[-1]} sample_started
  sample_started=$(vmrss "$sample_pid")
  ask_all "$server_port"
  local sample_rss sample_bytes=$ask_bytes
  sample_rss=$(vmrss "$sample_pid")
  stop_started
  row "measure" "--live" "sample server" "" "goal"
  row "VmRSS after start-up" "$(megabytes "$started_rss")" "" "$(megabytes "$sample_started")" ""
  row "VmRSS after the 147, all states cached" "$(megabytes "$live_rss")" "" \
    "$(megabytes "$sample_rss")" ""
  row "cold fill until all was cached (wall)" "$fill_s s" "rounds of the 147" "$passes" ""
  row "upstream requests of the cold fill" "$fill_requests" "pages without document" \
    "$missing of 147" "0"
  row "the 147 once more: until all answered" "$warm_ms ms" "pages without document" \
    "$warm_missing of 147" "0"
  row "  upstream requests (stale ones renewed)" "$warm_requests" "" "" ""
  row "bytes answered" "$warm_bytes" "" "$sample_bytes" ""
}
