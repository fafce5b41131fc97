#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-package.sh BUILD_DIR WORK_DIR VERSION: packs BUILD_DIR with cpack -G DEB into WORK_DIR,
# unpacks the package into a scratch root there with dpkg -x, checks what it holds and how it
# is described, and runs the two programs from it. The checkers that are not installed are left
# out, each with a line saying so.
set -euo pipefail
build=$1 work=$2 version=$3
rm -rf "$work"
mkdir -p "$work"
fail=0
problem() { echo "$*" >&2; fail=1; }
have() { command -v "$1" >/dev/null || { echo "not checked: no $1" >&2; return 1; }; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb="$work/nimbrel_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work" >&2; echo "cpack made no $deb" >&2; exit 1; }

# Found from the libraries: Qt (its D-Bus module for the notifications too), and the OpenSSL
# backend's package; and the authorities for TLS.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libc6 libqt6core6 libqt6widgets6 libqt6network6 libqt6dbus6 libgif7 ca-certificates; do
  [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || problem "Depends lacks $p: $depends"
done
# deb-systemd-helper --user came with init-system-helpers 1.52.
[[ ", $depends," == *", init-system-helpers (>= 1.5"[2-9]")"* ]] ||
  problem "Depends lacks init-system-helpers (>= 1.52): $depends"

# Described without instructions (those are in README.Debian), by a maintainer who can be written
# to: no reserved domain such as a build's own label, and the same as in the changelog.
description=$(dpkg-deb -f "$deb" Description)
! grep -Eq 'systemctl|^ *\$ ' <<<"$description" || problem "the description holds set-up instructions: $description"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer =~ ^[^\<]+\ \<[^@\ ]+@([a-z0-9-]+\.)+[a-z]{2,}\>$ ]] || problem "Maintainer is not a name and address: $maintainer"
[[ ! $maintainer =~ \.(example|test|invalid|localhost|local)\>$ ]] || problem "Maintainer has no real domain: $maintainer"

# The maintainer scripts, as dh_installsystemduser would write them: postinst enables the
# gateway's socket for every user, prerm stops it on removal, postrm purges what postinst made.
control="$work/control"
dpkg-deb -e "$deb" "$control"
for script in postinst prerm postrm; do
  mode=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - "./$script" 2>/dev/null | cut -c1-10 || true)
  [ "$mode" = -rwxr-xr-x ] || { problem "no maintainer script $script of mode 0755: ${mode:-none}"; continue; }
  out=$(sh -n "$control/$script" 2>&1) || problem "$script: $out"
  head -n 1 "$control/$script" | grep -qx '#!/bin/sh' || problem "$script does not start with #!/bin/sh"
  grep -qx 'set -e' "$control/$script" || problem "$script does not stop at a failure (set -e)"
done
grep -qs "deb-systemd-helper --user enable 'nimbrel-server.socket'" "$control/postinst" ||
  problem "postinst does not enable nimbrel-server.socket for every user"
! grep -qs "deb-systemd-helper --user enable 'nimbrel-server.service'" "$control/postinst" ||
  grep -qs "deb-systemd-helper --user debian-installed 'nimbrel-server.service'" "$control/postinst" ||
  problem "postinst enables nimbrel-server.service on a first installation"
grep -qs "deb-systemd-helper --user purge 'nimbrel-server.socket' 'nimbrel-server.service'" "$control/postrm" ||
  problem "postrm does not purge the two units"

root="$work/root"
dpkg -x "$deb" "$root"
units=usr/lib/systemd/user
unit=$units/nimbrel-server.service
metainfo=usr/share/metainfo/io.github.nimbrel.Nimbrel.metainfo.xml
for f in usr/bin/nimbrel usr/bin/nimbrel-server usr/share/applications/nimbrel.desktop \
  usr/share/doc/nimbrel/README.Debian \
  usr/share/icons/hicolor/48x48/apps/nimbrel.png usr/share/icons/hicolor/scalable/apps/nimbrel.svg \
  usr/share/man/man1/nimbrel.1.gz usr/share/man/man1/nimbrel-server.1.gz "$unit" \
  "$units/nimbrel-server.socket" "$metainfo" usr/share/nimbrel-server/image-sources.conf \
  usr/share/doc/nimbrel/copyright usr/share/doc/nimbrel/changelog.gz; do
  [ -f "$root/$f" ] || problem "not in the package: /$f"
done
# Nothing may lead outside the package: no build folder in a program's search path.
for program in nimbrel nimbrel-server; do
  [ -x "$root/usr/bin/$program" ] || continue
  ! readelf -d "$root/usr/bin/$program" | grep -Eq 'R(UN)?PATH' ||
    problem "$program keeps a library search path: $(readelf -d "$root/usr/bin/$program" | grep -E 'R(UN)?PATH')"
done

# The unit starts the installed gateway where the client looks by default.
if [ -f "$root/$unit" ]; then
  exec_start=$(sed -n 's/^ExecStart=//p' "$root/$unit")
  listen=$(sed -n 's/^ListenStream=//p' "$root/$units/nimbrel-server.socket" 2>/dev/null || true)
  [ "$listen" = 127.0.0.1:8473 ] || problem "the socket unit listens on: $listen"
  [[ $exec_start == "/usr/bin/nimbrel-server "* && " $exec_start " == *" --live "* &&
    " $exec_start " == *" --listen 127.0.0.1:8473 "* ]] ||
    problem "the unit starts: $exec_start"
  if have systemd-analyze; then
    # Verified as if the root were /: the program and the manual page are taken from the scratch root.
    mkdir -p "$work/unit" "$work/runtime"
    chmod 700 "$work/runtime"
    sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$root/$unit" >"$work/unit/nimbrel-server.service"
    cp "$root/$units/nimbrel-server.socket" "$work/unit/"
    out=$(cd "$work" && MANPATH="$root/usr/share/man" XDG_RUNTIME_DIR="$work/runtime" \
      systemd-analyze verify --user "$work"/unit/nimbrel-server.{service,socket} 2>&1) ||
      problem "systemd-analyze verify: $out"
    [ -z "$out" ] || problem "systemd-analyze verify: $out"
  fi
fi

# After the scripts ran, a user's new session has the socket, and a request starts the gateway:
# checked in a namespace of its own, with a user manager where one can be started.
if [ -f "$root/$unit" ] && [ -x "$control/postinst" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "not checked: a user manager after the maintainer scripts (needs root for a mount namespace)" >&2
  elif have unshare && have systemd && have deb-systemd-helper && have curl && have ip; then
    rc=0
    unshare -m -n "$(dirname "$0")/check-user-socket.sh" "$root" "$control" "$work/session" || rc=$?
    case $rc in
      0) ;;
      77) echo "not checked: a user manager after the maintainer scripts" >&2 ;;
      *) problem "the maintainer scripts and a user manager: see above" ;;
    esac
  fi
fi

if [ -f "$root/$metainfo" ]; then
  if have appstreamcli; then
    out=$(appstreamcli validate --no-net "$root/$metainfo" 2>&1) || problem "appstreamcli validate: $out"
  fi
  launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$root/$metainfo")
  [ -f "$root/usr/share/applications/$launchable" ] || problem "metainfo launches '$launchable', not in the package"
fi
if [ -f "$root/usr/share/applications/nimbrel.desktop" ] && have desktop-file-validate; then
  out=$(desktop-file-validate "$root/usr/share/applications/nimbrel.desktop" 2>&1) && [ -z "$out" ] ||
    problem "desktop-file-validate: $out"
fi
if have lintian; then
  # lintian says its tags with a letter first: E for errors and W for warnings, which the package
  # must have none of.
  out=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)
  ! grep -q '^[EW]:' <<<"$out" || problem "lintian: $out"
fi

# The programs run from the package, with the system's Qt.
if [ -x "$root/usr/bin/nimbrel" ]; then
  out=$("$root/usr/bin/nimbrel" --version 2>&1) || problem "nimbrel --version failed: $out"
  [ "$out" = "Nimbrel $version" ] || problem "nimbrel --version printed: $out"
fi
if [ -x "$root/usr/bin/nimbrel-server" ]; then
  out=$("$root/usr/bin/nimbrel-server" --help 2>/dev/null) || problem "nimbrel-server --help failed"
  [[ $out == *"--live"* && $out == *"nimbrel-server.conf"* ]] || problem "nimbrel-server --help printed: $out"
fi
[ $fail -ne 0 ] || rm -rf "$work"
exit $fail
