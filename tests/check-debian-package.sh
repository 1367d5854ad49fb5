#!/usr/bin/env bash
# The Debian package, as a distribution would take it:
#   - cpack -G DEB builds it (into a folder of this test's);
#   - lintian finds no error in it, and none of its hardening tags (built
#     with the flags Debian builds its packages with);
#   - its control data: name, section, the libraries dpkg-shlibdeps found,
#     adduser for the postinst, the Samba tools recommended;
#   - dpkg installs it into an empty root of its own (--root, with its own
#     database; the maintainer scripts run outside a chroot, told the root by
#     DPKG_ROOT) and the installed copy finds its data in /usr/share/vardolin;
#   - the Cockpit page's own package vardolin-cockpit: for every
#     architecture, lintian-clean, needing the program and Cockpit's bridge,
#     its page installed beside the program and removed with nothing left;
#   - dpkg -r removes its files and keeps the administrator's in
#     /etc/vardolin; dpkg -P then removes /etc/vardolin, /var/log/vardolin,
#     the history in /var/lib/vardolin and the units' enable links that the
#     administrator made (systemctl --root enable), leaving nothing behind.
# Nothing is installed on this machine itself. Exit 77 (skipped) without
# root (dpkg --root needs it for the package's root-owned files).
# $1 the build folder; $2 "yes" when it was built with the hardening flags.
set -u
build=$(cd "$1" && pwd)
hardened=${2:-yes}
[ "$(id -u)" -eq 0 ] || { echo "dpkg --root installs root-owned files: needs root"; exit 77; }
for tool in cpack lintian dpkg dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh installs it"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"; exit 1
fi
debs=("$tmp"/out/vardolin_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "cpack made no single .deb:"; cat "$tmp/cpack.log"; exit 1; }
deb=${debs[0]}
pages=("$tmp"/out/vardolin-cockpit_*_all.deb)
[ ${#pages[@]} -eq 1 ] && [ -f "${pages[0]}" ] || { echo "cpack made no single vardolin-cockpit package:"; ls "$tmp/out"; exit 1; }
page=${pages[0]}

# Exit 1 for errors, 2 when lintian itself failed; warnings are shown.
# The hardening tags are of lintian's informational kind, shown with -I.
lintian -I --fail-on error --tag-display-limit 0 "$deb" "$page" >"$tmp/lintian.log" 2>&1
rc=$?
cat "$tmp/lintian.log"
if [ $rc -ne 0 ] || grep -q '^E: ' "$tmp/lintian.log"; then echo "lintian: errors or no run (status $rc)"; exit 1; fi
if [ "$hardened" = yes ] && grep -q ': hardening-' "$tmp/lintian.log"; then echo "lintian: the program is built without some hardening"; exit 1; fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vardolin ] || { echo "package name: $(field Package)"; exit 1; }
[ "$(field Section)" = net ] || { echo "section: $(field Section)"; exit 1; }
depends=$(field Depends)
for want in adduser libqt6widgets6 libqt6core6 libc6; do
  grep -qE "(^|, )$want( |,|$)" <<<"$depends" || { echo "Depends lacks $want: $depends"; exit 1; }
done
grep -qE '(^|, )samba( |,|$)' <<<"$(field Recommends)" || { echo "Recommends lacks samba: $(field Recommends)"; exit 1; }
grep -q cockpit <<<"$(field Depends) $(field Recommends)" && { echo "the program's package pulls Cockpit in"; exit 1; }
page_depends=$(dpkg-deb -f "$page" Depends)
[ "$(dpkg-deb -f "$page" Architecture)" = all ] || { echo "vardolin-cockpit is $(dpkg-deb -f "$page" Architecture)"; exit 1; }
grep -qE "(^|, )vardolin \(= $(field Version)\)(,|$)" <<<"$page_depends" &&
  grep -qE '(^|, )cockpit-bridge(,|$)' <<<"$page_depends" || { echo "vardolin-cockpit Depends: $page_depends"; exit 1; }

root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
# The libraries are not in the empty root: their absence is the one thing
# forced.
dpkg_root=(dpkg "--root=$root" --log=/dev/null --force-depends --force-script-chrootless)
if ! "${dpkg_root[@]}" -i "$deb" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"; exit 1
fi
status=$(dpkg-query "--admindir=$root/var/lib/dpkg" -W -f='${db:Status-Status}' vardolin)
[ "$status" = installed ] || { echo "dpkg says vardolin is $status"; cat "$tmp/install.log"; exit 1; }
for f in usr/bin/vardolin usr/share/vardolin/vardolin.ENU usr/share/vardolin/vardolin.HUN usr/share/vardolin/Ports.dat \
         usr/share/applications/io.github.vardolin.Vardolin.desktop usr/share/metainfo/io.github.vardolin.Vardolin.metainfo.xml \
         usr/share/man/man1/vardolin.1.gz usr/share/doc/vardolin/copyright usr/share/doc/vardolin/changelog.gz \
         usr/lib/systemd/system/vardolin.service usr/lib/systemd/system/vardolin.socket \
         usr/share/doc/vardolin/service-protocol.md usr/share/doc/vardolin/events.md \
         usr/share/doc/vardolin/metrics.md usr/share/doc/vardolin/history.md \
         usr/share/doc/vardolin/examples/prometheus.yml usr/share/doc/vardolin/examples/vardolin-alerts.yml \
         usr/share/icons/hicolor/16x16/apps/vardolin.png usr/share/icons/hicolor/22x22/apps/vardolin.png \
         usr/share/icons/hicolor/24x24/apps/vardolin.png etc/default/vardolin; do
  [ -e "$root/$f" ] || { echo "/$f is not in the package"; exit 1; }
done
grep -qxF 'ExecStart=/usr/bin/vardolin --service $VARDOLIN_OPTS' "$root/usr/lib/systemd/system/vardolin.service" ||
  { echo "the service does not start /usr/bin/vardolin"; exit 1; }
grep -qxF 'Exec=/usr/bin/vardolin' "$root/usr/share/applications/io.github.vardolin.Vardolin.desktop" ||
  { echo "the desktop entry does not start /usr/bin/vardolin"; exit 1; }
[ -z "$(find "$root" -path '*.wants*')" ] || { echo "the package enabled units"; exit 1; }
grep -qxF 'EnvironmentFile=-/etc/default/vardolin' "$root/usr/lib/systemd/system/vardolin.service" ||
  { echo "the service does not read /etc/default/vardolin"; exit 1; }
conffiles=$(dpkg-query "--admindir=$root/var/lib/dpkg" -W -f='${Conffiles}' vardolin)
grep -q '^ */etc/default/vardolin ' <<<"$conffiles" || { echo "/etc/default/vardolin is no conffile: $conffiles"; exit 1; }
[ -z "$(find "$root/usr" -path '*/bin/*' ! -name vardolin)" ] || { echo "data files in bin"; exit 1; }
for d in etc/vardolin var/log/vardolin; do
  [ -d "$root/$d" ] || { echo "the postinst made no /$d"; exit 1; }
done
[ "$(stat -c %a "$root/etc/vardolin")" = 755 ] || { echo "/etc/vardolin is $(stat -c %a "$root/etc/vardolin")"; exit 1; }
# An older version's group-writable folder and file are mended by the next
# install's postinst; a link planted in the folder is not followed.
chmod 2775 "$root/etc/vardolin"
printf 'Windows Registry Editor Version 5.00\r\n' >"$root/etc/vardolin/registry.reg"
chmod 0664 "$root/etc/vardolin/registry.reg"
printf 'secret\n' >"$tmp/shadow"
chmod 0640 "$tmp/shadow"
ln -s "$tmp/shadow" "$root/etc/vardolin/Ports.dat"
if ! "${dpkg_root[@]}" -i "$deb" >"$tmp/reinstall.log" 2>&1; then cat "$tmp/reinstall.log"; exit 1; fi
[ "$(stat -c %a "$root/etc/vardolin")" = 755 ] || { echo "an older /etc/vardolin stays $(stat -c %a "$root/etc/vardolin")"; exit 1; }
[ "$(stat -c %a "$root/etc/vardolin/registry.reg")" = 644 ] || { echo "an older registry.reg stays $(stat -c %a "$root/etc/vardolin/registry.reg")"; exit 1; }
[ "$(stat -c %a "$tmp/shadow")" = 640 ] || { echo "the postinst followed a planted link"; exit 1; }
rm "$root/etc/vardolin/Ports.dat" "$root/etc/vardolin/registry.reg"
# The page beside it, whole: the made text table with the files it names.
if ! "${dpkg_root[@]}" -i "$page" >"$tmp/page.log" 2>&1; then cat "$tmp/page.log"; exit 1; fi
for f in manifest.json index.html vardolin.js vardolin.css po.hu.js texts.js; do
  [ -s "$root/usr/share/cockpit/vardolin/$f" ] || { echo "/usr/share/cockpit/vardolin/$f is not in vardolin-cockpit"; exit 1; }
done
grep -q '"Kilök": "Kick out"' "$root/usr/share/cockpit/vardolin/texts.js" || { echo "the page's text table lacks the program's texts"; exit 1; }
if ! "${dpkg_root[@]}" -P vardolin-cockpit >"$tmp/page-purge.log" 2>&1; then cat "$tmp/page-purge.log"; exit 1; fi
[ ! -e "$root/usr/share/cockpit/vardolin" ] && [ ! -e "$root/usr/share/doc/vardolin-cockpit" ] ||
  { echo "dpkg -P vardolin-cockpit left its page"; exit 1; }
# The stripped program still runs and reads its version block.
"$root/usr/bin/vardolin" --version | grep -q '^Vardolin 2\.0 build' || { echo "the installed program does not run"; exit 1; }

# The administrator's files: kept by a removal, gone with a purge, with the
# service's history and the links of the units the administrator enabled.
echo '21,ftp' >"$root/etc/vardolin/Ports.dat"
mkdir -p "$root/var/lib/vardolin"
echo 'history' >"$root/var/lib/vardolin/history.sqlite"
if ! systemctl --root="$root" enable vardolin.socket >"$tmp/enable.log" 2>&1; then cat "$tmp/enable.log"; exit 1; fi
[ -n "$(find "$root/etc/systemd" -type l)" ] || { echo "systemctl --root enable made no link"; exit 1; }
echo 'a log line' >"$root/var/log/vardolin/Vardolin 261222_120000.log"
if ! "${dpkg_root[@]}" -r vardolin >"$tmp/remove.log" 2>&1; then cat "$tmp/remove.log"; exit 1; fi
left=$(find "$root" ! -type d ! -path "$root/var/lib/dpkg/*" ! -path "$root/etc/vardolin/*" ! -path "$root/var/log/vardolin/*" \
  ! -path "$root/var/lib/vardolin/*" ! -path "$root/etc/systemd/*" ! -path "$root/var/lib/systemd/*" ! -path "$root/etc/default/vardolin")
[ -z "$left" ] || { echo "dpkg -r left: $left"; exit 1; }
[ -f "$root/etc/vardolin/Ports.dat" ] || { echo "dpkg -r removed the user's port names"; exit 1; }
[ -f "$root/var/log/vardolin/Vardolin 261222_120000.log" ] || { echo "dpkg -r removed the logs"; exit 1; }
if ! "${dpkg_root[@]}" -P vardolin >"$tmp/purge.log" 2>&1; then cat "$tmp/purge.log"; exit 1; fi
left=$(find "$root" ! -type d ! -path "$root/var/lib/dpkg/*")
[ -z "$left" ] || { echo "dpkg -P left: $left"; exit 1; }
for d in etc/vardolin var/log/vardolin var/lib/vardolin; do
  [ ! -e "$root/$d" ] || { echo "dpkg -P left /$d"; exit 1; }
done
status=$(dpkg-query "--admindir=$root/var/lib/dpkg" -W -f='${db:Status-Status}' vardolin 2>/dev/null)
[ "$status" = not-installed ] || [ -z "$status" ] || { echo "after the purge dpkg says $status"; exit 1; }
echo "the package builds, passes lintian, installs, removes and purges"
