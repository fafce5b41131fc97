# shellcheck shell=bash
# The cycle figure. Sourced by scripts/bench.

figure_cycle() {
  echo "Update cycle: ten cities, thirty requests to nimbrel-server on loopback, in-process" \
    "(offscreen), median of ${cycle[timed_cycles]:-200} cycles interleaved with the reference"
  run_cycles || return 1
  header
  row "ms per cycle (median)" "${cycle[cycle_ms_median]} ms" "bare blocking QTcpSocket client" \
    "${cycle[floor_ms_median]} ms" "< 50 ms"
  row "ms per cycle (90th percentile)" "${cycle[cycle_ms_p90]} ms" \
    "bare blocking QTcpSocket client" "${cycle[floor_ms_p90]} ms" ""
  row "rows filled by the cycle" "${cycle[rows_reported]} of ${cycle[cities]}" "" "" ""
}
