# shellcheck shell=bash
# The crowd figure. Sourced by scripts/bench.

# crowd <port> <path> <clients>: that many clients ask for path at once; sets crowd_ms (until
# the last was answered) and crowd_answered (how many got a non-empty answer).
crowd() {
  mkdir -p "$work/crowd"
  rm -f "$work/crowd/"*
  local i begun pids_asked=()
  begun=$(date +%s%N)
  for ((i = 0; i < $3; i++)); do
    ask "$1" "$2" "$work/crowd/$i" &
    pids_asked+=($!)
  done
  for i in "${pids_asked[@]}"; do wait "$i" || true; done
  crowd_ms=$((($(date +%s%N) - begun) / 1000000))
  crowd_answered=$(find "$work/crowd" -type f -size +0 | wc -l)
}

# overflows: the machine's count of connections dropped on a full listen queue (a dropped
# connect is retried after a second), or "-" without nstat.
overflows() {
  command -v nstat >/dev/null || { echo "-"; return; }
  nstat -asz TcpExtListenOverflows | awk '$1 == "TcpExtListenOverflows" { print $2 }'
}

distinct_upstream() { cat "$work/awc.requests" "$work/nws.requests" | sort -u | wc -l; }

figure_crowd() {
  echo "The live gateway, cold: a hundred clients ask nimbrel-server --live at once for one page"
  echo "that is in no cache (simple requests over loopback, each read until the close)"
  gateway crowd || return 1
  row "measure" "--live" "" "" "goal"
  local path before before_distinct dropped
  for path in /iwin/WA/allwarnings.html /iwin/CO/hourly.html /iwin/CO/state.html; do
    before=$(upstream_requests)
    before_distinct=$(distinct_upstream)
    dropped=$(overflows)
    crowd "$live_port" "$path" 100
    [ "$dropped" = "-" ] || dropped=$(($(overflows) - dropped))
    await 60 settled || true
    row "$path: answered" "$crowd_answered of 100" "" "" "100"
    row "  until all hundred were answered" "$crowd_ms ms" "listen queue overflows" "$dropped" \
      "0 (machine-wide)"
    row "  upstream requests caused" "$(($(upstream_requests) - before))" "upstream documents" \
      "$(($(distinct_upstream) - before_distinct))" "one per document"
  done
  stop_started
}
