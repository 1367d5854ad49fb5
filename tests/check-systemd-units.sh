#!/usr/bin/env bash
# Installs the build into a folder of its own and checks the monitor
# service's systemd units there: both installed, ExecStart naming the
# installed program with the options of /etc/default/vardolin, a notify
# unit with a watchdog, nothing enabled, systemd-analyze verify content with
# them, and its sandbox scored at most 3.0 by systemd-analyze security.
# Exit 77 (skipped) without systemd-analyze.
# $1 the build folder.
set -u
build=$1
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"; exit 1
fi
units=$tmp/prefix/lib/systemd/system
for unit in vardolin.service vardolin.socket; do
  [ -f "$units/$unit" ] || { echo "$unit was not installed"; exit 1; }
done
grep -qxF "ExecStart=$tmp/prefix/bin/vardolin --service \$VARDOLIN_OPTS" "$units/vardolin.service" ||
  { echo "ExecStart does not name the installed program:"; grep ExecStart "$units/vardolin.service"; exit 1; }
grep -qxF "ListenStream=/run/vardolin/vardolin.sock" "$units/vardolin.socket" ||
  { echo "the socket unit listens elsewhere"; exit 1; }
enabled=$(find "$tmp/prefix" -path '*.wants*' -o -path '*.requires*')
[ -z "$enabled" ] || { echo "the install enabled units: $enabled"; exit 1; }
for line in Type=notify "EnvironmentFile=-$tmp/prefix/etc/default/vardolin" NoNewPrivileges=yes ProtectSystem=strict; do
  grep -qxF "$line" "$units/vardolin.service" || { echo "the service unit lacks $line"; exit 1; }
done
grep -qE '^WatchdogSec=[1-9]' "$units/vardolin.service" || { echo "the service unit has no watchdog"; exit 1; }
[ -f "$tmp/prefix/etc/default/vardolin" ] || { echo "the options file was not installed"; exit 1; }
systemd-analyze verify "$units/vardolin.socket" "$units/vardolin.service" || exit 1
# "Overall exposure level for vardolin.service: 2.7 OK"
score=$(systemd-analyze security --offline=yes "$units/vardolin.service" 2>&1 |
  sed -n 's/.*Overall exposure level for vardolin\.service: \([0-9.]*\).*/\1/p')
[ -n "$score" ] || { echo "systemd-analyze security gave no score:"; systemd-analyze security --offline=yes "$units/vardolin.service"; exit 1; }
awk -v s="$score" 'BEGIN { exit !(s <= 3.0) }' ||
  { systemd-analyze security --offline=yes "$units/vardolin.service"; echo "the sandbox scores $score (more than 3.0)"; exit 1; }
echo "the service units verify; the sandbox scores $score"
