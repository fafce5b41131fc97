#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-setup.sh WORK_DIR: runs scripts/setup with stand-ins for dpkg-query, apt-get and sudo
# (every package missing; apt-get writes down how it was called), so that nothing is installed:
# while another apt holds the package lists' lock, setup waits and tries again, every apt-get
# call waits for dpkg's lock, and any other failure of update ends setup at once.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work/bin"
fail=0
problem() { echo "$*" >&2; fail=1; }

cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
# Fails update the way apt-get does while the lists are locked, as many times as the file
# "locked" says, or with another error when the file "broken" is there.
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/bash
echo "$*" >>"$STUB_DIR/calls"
if [[ " $* " == *" update "* ]]; then
  if [ -f "$STUB_DIR/broken" ]; then
    echo "E: The repository 'http://deb.example stable Release' does not have a Release file." >&2
    exit 100
  fi
  left=$(cat "$STUB_DIR/locked" 2>/dev/null || echo 0)
  if [ "$left" -gt 0 ]; then
    echo $((left - 1)) >"$STUB_DIR/locked"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
  fi
fi
exit 0
STUB
chmod +x "$work/bin"/*
export STUB_DIR=$work PATH="$work/bin:$PATH"

echo 2 >"$work/locked"
err=$("$top/scripts/setup" 2>&1) || problem "setup failed while the lists were locked: $err"
[[ $err == *"waiting for another apt"* ]] || problem "setup did not say it waits: $err"
updates=$(grep -cw update "$work/calls" || true)
[ "$updates" -eq 3 ] || problem "update ran $updates times for two refusals: $(cat "$work/calls")"
grep -qw 'install.*build-essential' "$work/calls" || problem "no install after the wait: $(cat "$work/calls")"
while read -r call; do
  [[ " $call " == *" -o DPkg::Lock::Timeout="[1-9]* ]] || problem "apt-get without a lock time-out: $call"
done <"$work/calls"

rm -f "$work/calls" "$work/locked"
touch "$work/broken"
if err=$("$top/scripts/setup" 2>&1); then
  problem "setup succeeded although update failed"
fi
[[ $err == *"does not have a Release file"* ]] || problem "setup hid update's error: $err"
calls=$(cat "$work/calls")
[ "$(grep -cw update <<<"$calls")" -eq 1 ] || problem "update tried again after another error: $calls"
! grep -qw install <<<"$calls" || problem "install ran after update failed: $calls"
[ $fail -ne 0 ] || rm -rf "$work"
exit $fail
