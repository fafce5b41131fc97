# shellcheck shell=bash
# The report figure. Sourced by scripts/bench.

figure_report() {
  echo "The forecast and warnings window (offscreen): one press, the text added, laid out and painted"
  table bench_report
}
