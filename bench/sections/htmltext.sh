# shellcheck shell=bash
# The htmltext figure. Sourced by scripts/bench.

figure_htmltext() {
  echo "HtmlToText on generated report pages, and the step-by-step reference beside it"
  table bench_htmltext
}
