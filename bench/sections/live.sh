# shellcheck shell=bash
# The live figure. Sourced by scripts/bench.

figure_live() {
  echo "The live gateway: the ten-city cycle against nimbrel-server --live (a made-up weather"
  echo "service on loopback behind it) beside the same cycle against the sample server"
  gateway live || return 1
  local live=$live_port

  # The start-up cycle finds every cache cold; the one cycle timed after it is partly warm.
  local started_ns cold_ms
  started_ns=$(date +%s%N)
  cycles_against "$live" 1 || return 1
  cold_ms=$((($(date +%s%N) - started_ns) / 1000000))
  local cold_during cold_all cold_rows=${measured[rows_reported]}
  cold_during=$(upstream_requests)
  # What the pages asked for goes on being fetched after the cold cycle has had its answers.
  await 600 settled || true
  cold_all=$(upstream_requests)
  cycles_against "$live" 50 || return 1
  local warm_median=${measured[cycle_ms_median]} warm_p90=${measured[cycle_ms_p90]}
  local warm_rows=${measured[rows_reported]} warm_requests=$(($(upstream_requests) - cold_all))
  server sample || return 1
  cycles_against "$server_port" 50 || return 1
  local sample_median=${measured[cycle_ms_median]} sample_p90=${measured[cycle_ms_p90]}
  stop_started
  row "measure" "--live" "sample server" "" "goal"
  row "ms per cycle, warm (median of 50)" "$warm_median ms" "" "$sample_median ms" \
    "within 1.5x: $(awk -v a="$warm_median" -v b="$sample_median" 'BEGIN { printf "%.2fx", a / b }')"
  row "ms per cycle, warm (90th percentile)" "$warm_p90 ms" "" "$sample_p90 ms" ""
  row "rows filled, warm" "$warm_rows of 10" "" "" ""
  row "cold start-up cycle and one more (wall)" "$cold_ms ms" "rows filled" "$cold_rows of 10" ""
  row "upstream requests in those two cycles" "$cold_during" "until all was fetched" "$cold_all" ""
  row "upstream requests in 50 warm cycles" "$warm_requests" "" "" "0"
}
