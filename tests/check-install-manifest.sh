#!/usr/bin/env bash
# A plain `cmake --install` as a packager runs it, staged in a DESTDIR with
# a prefix under /opt (so that the bin link is made too):
#   - it writes nothing into the build tree: the build folder is mounted
#     read-only for it (in a mount namespace of its own), all but the
#     manifest, which goes to a file of this test's;
#   - the manifest lists every file and link it installed, and removing
#     what it lists (the README's uninstall) leaves no file behind;
#   - the Cockpit page goes where Cockpit looks (beside the desktop entry);
#   - the installed desktop entry, metainfo and man page pass their
#     validators (the man page both man's and mandoc's lint).
# Exit 77 (skipped) without root or unshare, which the read-only mount needs.
# $1 the build folder.
set -u
build=$(cd "$1" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "needs root for the read-only mount of the build folder"; exit 77; }
command -v unshare >/dev/null || { echo "unshare is not installed"; exit 77; }
for tool in desktop-file-validate appstreamcli man mandoc; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh installs it"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
stage=$tmp/stage
: >"$tmp/manifest"
# The bind mount over the manifest needs a file there to mount on.
[ -e "$build/install_manifest.txt" ] || : >"$build/install_manifest.txt"
if ! unshare --mount --propagation private -- sh -c '
    set -e
    build=$1; manifest=$2; stage=$3
    mount --bind "$build" "$build"
    mount -o remount,bind,ro "$build"
    mount --bind "$manifest" "$build/install_manifest.txt"
    DESTDIR=$stage cmake --install "$build" --prefix /opt/vardolin' sh "$build" "$tmp/manifest" "$stage" \
    >"$tmp/install.log" 2>&1; then
  echo "the install failed (a write into the read-only build tree fails it):"
  cat "$tmp/install.log"; exit 1
fi

sort "$tmp/manifest" >"$tmp/listed"
(cd "$stage" && find . ! -type d | sed 's|^\.||' | sort) >"$tmp/found"
if ! diff -u "$tmp/listed" "$tmp/found"; then
  echo "the manifest (-) and the installed files (+) differ"; exit 1
fi
grep -qxF /usr/local/bin/vardolin "$tmp/listed" || { echo "the manifest does not list the bin link"; exit 1; }
[ -L "$stage/usr/local/bin/vardolin" ] || { echo "/usr/local/bin/vardolin is not a link"; exit 1; }
for want in /opt/vardolin/bin/vardolin /opt/vardolin/share/vardolin/vardolin.ENU \
            /opt/vardolin/share/vardolin/vardolin.HUN /opt/vardolin/share/vardolin/Ports.dat \
            /opt/vardolin/share/man/man1/vardolin.1.gz /opt/vardolin/share/doc/vardolin/copyright \
            /usr/local/share/icons/hicolor/scalable/apps/vardolin.svg \
            /usr/local/share/icons/hicolor/16x16/apps/vardolin.png \
            /usr/local/share/icons/hicolor/48x48/apps/vardolin.png \
            /opt/vardolin/share/doc/vardolin/events.md /opt/vardolin/share/doc/vardolin/examples/prometheus.yml \
            /opt/vardolin/etc/default/vardolin \
            /usr/local/share/icons/hicolor/256x256/apps/vardolin.png \
            /usr/local/share/cockpit/vardolin/manifest.json /usr/local/share/cockpit/vardolin/index.html \
            /usr/local/share/cockpit/vardolin/vardolin.js /usr/local/share/cockpit/vardolin/texts.js \
            /usr/local/share/cockpit/vardolin/vardolin.css /usr/local/share/cockpit/vardolin/po.hu.js; do
  grep -qxF "$want" "$tmp/listed" || { echo "$want was not installed"; exit 1; }
done
if grep '^/opt/vardolin/bin/' "$tmp/listed" | grep -qvxF /opt/vardolin/bin/vardolin; then
  echo "data files were installed into bin:"; grep '^/opt/vardolin/bin/' "$tmp/listed"; exit 1
fi

app=io.github.vardolin.Vardolin
entry=$stage/usr/local/share/applications/$app.desktop
desktop-file-validate "$entry" || { echo "desktop-file-validate refuses the entry"; exit 1; }
grep -q '^Keywords=' "$entry" || { echo "the desktop entry has no Keywords"; exit 1; }
meta=$stage/usr/local/share/metainfo/$app.metainfo.xml
appstreamcli validate --no-net "$meta" || { echo "appstreamcli refuses the metainfo"; exit 1; }
grep -qF "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$meta" ||
  { echo "the metainfo does not launch the installed desktop entry"; exit 1; }
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$stage/opt/vardolin/share/man/man1/vardolin.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "the man page has warnings: $warnings"; exit 1; }
lint=$(mandoc -T lint -W warning "$stage/opt/vardolin/share/man/man1/vardolin.1.gz" 2>&1)
[ -z "$lint" ] || { echo "mandoc -T lint: $lint"; exit 1; }

# The README's uninstall: remove what the manifest lists.
sed "s|^|$stage|" "$tmp/manifest" | xargs -d '\n' rm -f
left=$(find "$stage" ! -type d)
[ -z "$left" ] || { echo "left after removing the manifest's files: $left"; exit 1; }
echo "the install is listed whole in its manifest and wrote nothing into the build tree"
