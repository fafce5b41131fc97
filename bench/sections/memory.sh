# shellcheck shell=bash
# The memory figure. Sourced by scripts/bench.

figure_memory() {
  echo "Resident memory (VmRSS, MB of 10^6 bytes): the real binaries as above, and the in-process" \
    "cycles of the first figure"
  run_desktop || return 1
  run_cycles || return 1
  header
  local name first=1 refs=(widget)
  installed meteo-qt && refs+=(meteo-qt)
  installed wmweather+ && refs+=(wmweather+)
  for name in "${refs[@]}"; do
    if [ -n "$first" ]; then
      row "after start-up, ten cities, in the tray" "$(megabytes "${rss[idle.s0]:-}")" \
        "$(peer_label "$name")" "$(megabytes "${rss[$name.s0]:-}")" "< 40 MB"
      first=""
    else
      row "" "" "$(peer_label "$name")" "$(megabytes "${rss[$name.s0]:-}")" ""
    fi
  done
  row "after 60 s more in the tray" "$(megabytes "${rss[idle.s2]:-}")" "$(peer_label widget)" \
    "$(megabytes "${rss[widget.s2]:-}")" "no growth"
  row "in-process, after start-up (first cycle)" "$(megabytes "${cycle[rss_startup_kb]}")" "" "" ""
  row "in-process, after 100 cycles" "$(megabytes "${cycle[rss_100_kb]}")" "" "" ""
  row "in-process, after ${cycle[cycles]} cycles" "$(megabytes "${cycle[rss_end_kb]}")" "" "" \
    "no growth"
  row "in-process heap (mallinfo2), 100 cycles" "$(megabytes "${cycle[heap_100_kb]}")" "" \
    "" ""
  row "in-process heap, ${cycle[cycles]} cycles" "$(megabytes "${cycle[heap_end_kb]}")" "" \
    "" "no growth"
}
