# shellcheck shell=bash
# The linemode figure. Sourced by scripts/bench.

figure_linemode() {
  echo "A page received in line mode over loopback, with and without line feeds; the time per"
  echo "transfer grows with the reply's size (the last rows fit it to a line through the origin)"
  table bench_linemode
}
