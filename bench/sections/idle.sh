# shellcheck shell=bash
# The idle figure. Sourced by scripts/bench.

figure_idle() {
  echo "CPU time (user + system from /proc/PID/stat, 0.01 s ticks), real binaries under Xvfb + trayer," \
    "ten cities, minimized to the tray"
  run_desktop || return 1
  header
  local name first=1 refs=(sleep widget)
  installed meteo-qt && refs+=(meteo-qt)
  installed wmweather+ && refs+=(wmweather+)
  for name in "${refs[@]}"; do
    if [ -n "$first" ]; then
      row "idle in the tray for 60 s, timer on" "$(cpu_used idle s0 s2)" "$(peer_label "$name")" \
        "$(cpu_used "$name" s0 s2)" "< 0.05 s"
      first=""
    else
      row "" "" "$(peer_label "$name")" "$(cpu_used "$name" s0 s2)" ""
    fi
  done
  row "waiting out a 20 s connect time-out (20 s)" "$(cpu_used timeout s0 s1)" \
    "$(peer_label sleep)" "$(cpu_used sleep s0 s1)" "< 0.05 s"
  row "" "" "$(peer_label widget)" "$(cpu_used widget s0 s1)" ""
  [ "${idle_visible:-0}" -eq 0 ] || echo "  (note: the main window was still visible, not in the tray)"
}
