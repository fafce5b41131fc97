#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-reproducible.sh WORK_DIR: runs scripts/package twice, into two build folders of different
# names and depths below WORK_DIR, and checks that the two packages are the same bytes, their
# files dated at the last commit.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work/second/folder"
fail=0
problem() { echo "$*" >&2; fail=1; }
unset SOURCE_DATE_EPOCH
debs=()
for dir in "$work/first" "$work/second/folder/build"; do
  NIMBREL_PACKAGE_DIR=$dir "$top/scripts/package" >"$work/$(basename "$dir").log" 2>&1 ||
    { cat "$work/$(basename "$dir").log" >&2; exit 1; }
  debs+=("$(ls "$dir"/nimbrel_*.deb)")
done

if ! cmp -s "${debs[0]}" "${debs[1]}"; then
  problem "two builds made different packages: ${debs[*]}"
  for i in 0 1; do dpkg-deb -R "${debs[$i]}" "$work/unpacked$i"; done
  diff -r "$work/unpacked0" "$work/unpacked1" >&2 || true
  for program in nimbrel nimbrel-server; do
    for i in 0 1; do
      echo "$program: $(readelf -n "$work/unpacked$i/usr/bin/$program" | grep 'Build ID')" >&2
    done
  done
fi
if commit=$(git -C "$top" log -1 --format=%ct 2>/dev/null); then
  when=$(date -u -d "@$commit" '+%Y-%m-%d %H:%M')
  dates=$(dpkg-deb -c "${debs[0]}" | awk '{print $4 " " $5}' | sort -u)
  [ "$dates" = "$when" ] || problem "files dated $(tr '\n' ' ' <<<"$dates")rather than at the last commit, $when"
fi
[ $fail -ne 0 ] || rm -rf "$work"
exit $fail
