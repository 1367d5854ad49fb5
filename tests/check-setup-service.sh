#!/usr/bin/env bash
# scripts/setup-service.sh on scratch roots of its own: an older install's
# group-writable folder and files become root's, and a link planted where
# the settings folder or a settings file should be is named and not
# followed (its target keeps its owner, group, mode and bytes).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
script=$here/scripts/setup-service.sh
[ "$(id -u)" -eq 0 ] || { echo "needs root (the script chowns)"; exit 77; }
group=vardolin
getent group "$group" >/dev/null || { echo "no group $group on this machine"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT
fail() { echo "FAIL ($case): $*"; exit 1; }
run() { VARDOLIN_ROOT=$1 VARDOLIN_GROUP=$group "$script" >"$tmp/out" 2>&1; }
owner_mode() { stat -c '%U:%G %a' -- "$1"; }

# A file that stands for /etc/shadow: root:root 0640.
target() {
  printf 'root:*:19000:0:99999:7:::\n' >"$1"
  chown root:root "$1"
  chmod 0640 "$1"
}

# case | what is planted under etc/vardolin before the run
for case in old-install link-registry link-ports link-folder fresh; do
  r=$tmp/$case
  mkdir -p "$r/etc"
  etc=$r/etc/vardolin
  shadow=$tmp/$case-shadow
  target "$shadow"
  want_rc=0
  case $case in
    old-install)
      mkdir "$etc"; chown root:$group "$etc"; chmod 2775 "$etc"
      printf 'Windows Registry Editor Version 5.00\r\n' >"$etc/registry.reg"
      chown nobody:$group "$etc/registry.reg"; chmod 0664 "$etc/registry.reg"
      echo '21,ftp' >"$etc/Ports.dat"; chown nobody:$group "$etc/Ports.dat"; chmod 0664 "$etc/Ports.dat" ;;
    link-registry)
      mkdir "$etc"; chown root:$group "$etc"; chmod 2775 "$etc"
      ln -s "$shadow" "$etc/registry.reg"; want_rc=1 ;;
    link-ports)
      mkdir "$etc"; chmod 2775 "$etc"
      ln -s "$shadow" "$etc/Ports.dat"; want_rc=1 ;;
    link-folder)
      mkdir "$tmp/$case-elsewhere"; chmod 0700 "$tmp/$case-elsewhere"
      ln -s "$tmp/$case-elsewhere" "$etc"; want_rc=1 ;;
    fresh) ;;
  esac
  rc=0
  run "$r" || rc=$?
  [ "$rc" -eq "$want_rc" ] || { cat "$tmp/out"; fail "exit $rc, wanted $want_rc"; }
  [ "$(owner_mode "$shadow")" = "root:root 640" ] || fail "the link's target became $(owner_mode "$shadow")"
  grep -qx 'root:\*:19000:0:99999:7:::' "$shadow" || fail "the link's target was rewritten"
  [ "$(owner_mode "$r/var/log/vardolin")" = "root:$group 2750" ] || fail "log folder $(owner_mode "$r/var/log/vardolin")"
  if [ "$case" = link-folder ]; then
    [ -L "$etc" ] || fail "the folder link was removed"
    [ "$(stat -c %a "$tmp/$case-elsewhere")" = 700 ] || fail "the folder link was followed"
    grep -q 'is a symbolic link' "$tmp/out" || fail "no word of the link: $(cat "$tmp/out")"
    continue
  fi
  [ "$(owner_mode "$etc")" = "root:$group 755" ] || fail "folder $(owner_mode "$etc")"
  case $case in
    old-install)
      for f in registry.reg Ports.dat; do
        [ "$(owner_mode "$etc/$f")" = "root:$group 644" ] || fail "$f $(owner_mode "$etc/$f")"
      done
      grep -q 'Windows Registry Editor' "$etc/registry.reg" || fail "the settings lost their bytes" ;;
    link-*)
      grep -q 'is a symbolic link' "$tmp/out" || fail "no word of the link: $(cat "$tmp/out")"
      [ -L "$etc/registry.reg" ] || [ -L "$etc/Ports.dat" ] || fail "the link was removed" ;;
  esac
  # Running it again changes nothing more and says the same.
  rc=0
  run "$r" || rc=$?
  [ "$rc" -eq "$want_rc" ] || fail "second run exit $rc"
  [ "$(owner_mode "$etc")" = "root:$group 755" ] || fail "second run: folder $(owner_mode "$etc")"
done
echo "setup-service: all cases pass"
