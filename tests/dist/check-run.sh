#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-run.sh BUILD_DIR: runs the README's first command, scripts/run, into a fresh BUILD_DIR
# with --version (so Nimbrel answers and ends), and checks that it started the sample server,
# answered, and built the two programs without the test suite; and that --live starts the live
# gateway with NIMBREL_CONTACT as its contact.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dir=$1
rm -rf "$dir"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

# The build talks on standard output too; the answer is the last line.
out=$(NIMBREL_BUILD_DIR="$dir" NIMBREL_FOLDER="$folder" "$top/scripts/run" --version | tail -n 1)
fail=0
[ "$out" = "Nimbrel 1.1" ] || { echo "scripts/run --version printed: $out" >&2; fail=1; }
for program in src/nimbrel server/nimbrel-server; do
  [ -x "$dir/$program" ] || { echo "not built: $program" >&2; fail=1; }
done
[ -f "$folder/weather.ini" ] || { echo "no sample weather.ini in $folder" >&2; fail=1; }
# --live starts the gateway instead, which warns without a contact, and NIMBREL_CONTACT gives one.
export XDG_CACHE_HOME="$folder/cache" XDG_CONFIG_HOME="$folder/config"
# Its weather services a port of this machine where nothing listens, never their own hosts.
mkdir -p "$XDG_CONFIG_HOME/nimbrel"
printf '[General]\nAwcBase=http://127.0.0.1:9\nNwsBase=http://127.0.0.1:9\n' \
  >"$XDG_CONFIG_HOME/nimbrel/nimbrel-server.conf"
err=$(NIMBREL_BUILD_DIR="$dir" NIMBREL_FOLDER="$folder" "$top/scripts/run" --live --version 2>&1 >/dev/null)
case $err in *"no --contact given"*) ;; *) echo "scripts/run --live: no gateway note: $err" >&2; fail=1 ;; esac
err=$(NIMBREL_CONTACT=ops@example.org NIMBREL_BUILD_DIR="$dir" NIMBREL_FOLDER="$folder" \
  "$top/scripts/run" --live --version 2>&1 >/dev/null)
case $err in *"no --contact given"*) echo "scripts/run --live: NIMBREL_CONTACT not passed on" >&2; fail=1 ;; esac
tests=$(find "$dir/tests" -type f -name 'tst_*' -perm -u+x 2>/dev/null | head -5)
[ -z "$tests" ] || { echo "scripts/run built test programs too:" >&2; echo "$tests" >&2; fail=1; }
rm -rf "$dir"
exit $fail
