#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-user-socket.sh ROOT CONTROL WORK: run by check-package.sh in a mount and network namespace
# of its own (unshare -m -n), with ROOT the unpacked package and CONTROL its maintainer scripts.
# Scratch folders are mounted over /etc/systemd/user, /var/lib/systemd and /usr/lib/systemd/user
# (the system's user units and the package's), so the real deb-systemd-helper works on them and
# the system's own are never touched; the port is the namespace's own. The scripts run as dpkg
# runs them; then a user manager of a scratch session starts what they enabled, and a request on
# 127.0.0.1:8473 must start the gateway. Exit status 77 with the reason when no user manager
# starts here.
set -euo pipefail
root=$1 control=$2 work=$3
fail=0
problem() { echo "$*" >&2; fail=1; }
units=/usr/lib/systemd/user
# The unit's PrivateTmp= hides these from the gateway.
case $root in /tmp/* | /var/tmp/*)
  echo "no user manager started: the scratch root $root is where the gateway cannot see it" >&2
  exit 77 ;;
esac
mkdir -p "$work/units" "$work/etc" "$work/state" "$work/run" "$work/home/.config/nimbrel"
chmod 700 "$work/run"
cp -a "$units/." "$work/units/"
cp "$root$units/nimbrel-server.socket" "$work/units/"
# The gateway runs from the scratch root; the unit is otherwise the package's.
sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$root$units/nimbrel-server.service" \
  >"$work/units/nimbrel-server.service"
# Its weather services a port where nothing listens, never their own hosts.
printf '[General]\nAwcBase=http://127.0.0.1:9\nNwsBase=http://127.0.0.1:9\n' \
  >"$work/home/.config/nimbrel/nimbrel-server.conf"
mount --make-rprivate /
mount --bind "$work/units" "$units"
mount --bind "$work/etc" /etc/systemd/user
mount --bind "$work/state" /var/lib/systemd
ip link set lo up

script() {
  local name=$1
  shift
  local out
  out=$(DPKG_MAINTSCRIPT_PACKAGE=nimbrel DPKG_MAINTSCRIPT_NAME=$name "$control/$name" "$@" 2>&1) ||
    { echo "$out" >&2; return 1; }
}
link=/etc/systemd/user/sockets.target.wants/nimbrel-server.socket
script postinst configure || problem "postinst configure failed"
[ "$(readlink "$link" 2>/dev/null)" = "$units/nimbrel-server.socket" ] ||
  problem "postinst did not enable the socket for every user: $(find /etc/systemd/user | tr '\n' ' ')"
[ ! -e /etc/systemd/user/default.target.wants/nimbrel-server.service ] ||
  problem "postinst enabled the service at login too"

# systemd --user runs only where the system was booted with systemd, which it finds out from
# /run/systemd/system: made here, in the namespace, after the scripts ran.
mount -t tmpfs tmpfs /run/systemd
mkdir /run/systemd/system
session=(env -i "PATH=$PATH" "HOME=$work/home" "XDG_RUNTIME_DIR=$work/run" LANG=C.UTF-8)
"${session[@]}" timeout 120 systemd --user >"$work/manager.log" 2>&1 &
manager=$!
up=""
for _ in $(seq 100); do
  kill -0 "$manager" 2>/dev/null || break
  "${session[@]}" systemctl --user show-environment >/dev/null 2>&1 && { up=1; break; }
  sleep 0.1
done
if [ -z "$up" ]; then
  kill "$manager" 2>/dev/null || true
  wait "$manager" 2>/dev/null || true
  echo "no user manager starts here (systemd --user: $(tail -n 3 "$work/manager.log" | tr '\n' ' '))" >&2
  exit 77
fi
# At login the manager starts sockets.target, and with it what is enabled there.
for _ in $(seq 100); do
  [ "$("${session[@]}" systemctl --user is-active sockets.target 2>/dev/null)" = active ] && break
  sleep 0.1
done
active=$("${session[@]}" systemctl --user is-active nimbrel-server.socket 2>&1 || true)
[ "$active" = active ] || problem "nimbrel-server.socket is $active in a new session"
reply=$(curl -sS -m 30 -o /dev/null -w '%{http_code}' http://127.0.0.1:8473/ 2>&1 || true)
[ "$reply" = 200 ] || problem "the socket did not answer with the gateway's page: $reply"
active=$("${session[@]}" systemctl --user is-active nimbrel-server.service 2>&1 || true)
[ "$active" = active ] || problem "the request did not start nimbrel-server.service: $active"
[ $fail -eq 0 ] || "${session[@]}" systemctl --user status --no-pager nimbrel-server.socket \
  nimbrel-server.service >&2 || true
"${session[@]}" systemctl --user exit 2>/dev/null || kill "$manager" 2>/dev/null || true
wait "$manager" 2>/dev/null || true
umount /run/systemd

# An administrator who turned the socket off for everyone keeps it off through an upgrade.
systemctl --global --quiet disable nimbrel-server.socket 2>/dev/null
script postinst configure 1.0 || problem "postinst configure 1.0 failed"
[ ! -e "$link" ] || problem "an upgrade enabled the socket that the administrator disabled"
systemctl --global --quiet enable nimbrel-server.socket 2>/dev/null
# Removal keeps the links and what deb-systemd-helper knows of them; purge removes both.
script prerm remove || problem "prerm remove failed"
script postrm remove || problem "postrm remove failed"
[ -L "$link" ] || problem "postrm remove took the socket's link away"
script postrm purge || problem "postrm purge failed"
left=$(find /etc/systemd/user /var/lib/systemd -mindepth 1 ! -type d)
[ -z "$left" ] || problem "left after purge: $left"
exit $fail
