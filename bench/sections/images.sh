# shellcheck shell=bash
# The images figure. Sourced by scripts/bench.

image_paths=(/satellite/sat_{vis,ir,wv}_{east,west}.gif /radar/rad_comp.gif
  /surface/sfc_{map,ne,at,se,mw,sp,nw,sw}.gif /upper_air/ua_{850,700,500,300,200}_comp.gif)

figure_images() {
  echo "The live images: each product's picture, made in the shape its weather service publishes,"
  echo "converted to the one-frame GIF that is served (the 200 mb map: the picture saying it is not"
  echo "available); then nimbrel-server --live with all twenty fetched from a made-up service"
  "$dir/bench/bench_images" --benchmark_format=csv 2>"$dir/bench/bench_images.log" | awk -F, '
    NR == 1 {
      for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); col[h] = i }
      printf "  %-30s %14s %14s %12s\n", "image", "time per call", "upstream", "GIF"
      next
    }
    {
      name = $1; gsub(/"/, "", name)
      printf "  %-30s %11.1f %-2s %11.1f kB %9.1f kB\n", name, $col["real_time"], $col["time_unit"],
             $col["upstream_bytes"] / 1000, $col["gif_bytes"] / 1000
    }' || { cat "$dir/bench/bench_images.log" >&2; return 1; }

  upstream images || return 1
  local port=$upstream_port path fresh
  for path in "${image_paths[@]}"; do
    case $path in
      /surface/*) fresh=1h ;; /upper_air/*) fresh=3h ;; *) fresh=10m ;;
    esac
    if [ "$path" = /upper_air/ua_200_comp.gif ]; then
      echo "$path $fresh none"
    else
      echo "$path $fresh http://127.0.0.1:$port/images$path"
    fi
  done >"$work/image-sources.conf"
  "$dir/server/nimbrel-server" --listen 127.0.0.1:0 --live --contact bench@example.org \
    --awc-base "http://127.0.0.1:$port" --nws-base "http://127.0.0.1:$port" \
    --image-sources "$work/image-sources.conf" --cache "$work/images-cache" \
    --log "$work/images.log" >"$work/images.out" 2>&1 &
  started+=($!)
  live_pid=$!
  await 10 grep -q '^listening on ' "$work/images.out" || { cat "$work/images.out" >&2; return 1; }
  live_port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/images.out")
  local started_rss cold_ns cold_ms warm_ns warm_ms bytes=0 after_rss n=0
  started_rss=$(vmrss "$live_pid")
  mkdir -p "$work/images"
  cold_ns=$(date +%s%N)
  for path in "${image_paths[@]}"; do
    n=$((n + 1))
    ask "$live_port" "$path" "$work/images/$n.gif"
    bytes=$((bytes + $(wc -c <"$work/images/$n.gif")))
  done
  cold_ms=$((($(date +%s%N) - cold_ns) / 1000000))
  after_rss=$(vmrss "$live_pid")
  warm_ns=$(date +%s%N)
  for path in "${image_paths[@]}"; do ask "$live_port" "$path" "$work/images/warm.gif"; done
  warm_ms=$((($(date +%s%N) - warm_ns) / 1000000))
  local asked
  asked=$(wc -l <"$work/images.requests")
  local warm_rss
  warm_rss=$(vmrss "$live_pid")
  stop_started
  row "measure" "--live" "" "" ""
  row "VmRSS after start-up" "$(megabytes "$started_rss")" "" "" ""
  row "VmRSS with all twenty cached" "$(megabytes "$after_rss")" "after asking again" \
    "$(megabytes "$warm_rss")" ""
  row "the twenty, cold, one after the other" "$cold_ms ms" "GIF bytes served" "$bytes" ""
  row "the twenty again, from the cache" "$warm_ms ms" "upstream requests in all" "$asked" "19"
}
