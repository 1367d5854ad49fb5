#!/usr/bin/env bash
# Installs the Debian packages Vardolin needs, only those that are missing,
# and adds the group vardolin of the monitor service.
#   install-deps.sh [run]   what building and running the program needs
#                           (debian-packages.txt)
#   install-deps.sh test    that and what the tests add (debian-packages-test.txt)
# Safe to run again; uses sudo when not run as root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-run}" in
  run) lists=("$here/debian-packages.txt") ;;
  test) lists=("$here/debian-packages.txt" "$here/debian-packages-test.txt") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

want=()
for list in "${lists[@]}"; do
  while read -r pkg; do
    pkg=${pkg%%#*}; pkg=${pkg//[[:space:]]/}
    [ -n "$pkg" ] && want+=("$pkg")
  done <"$list"
done

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# The group whose members the monitor service (vardolin --service) serves in
# full: sessions with their open files, and kicks.
if ! getent group vardolin >/dev/null; then
  echo "install-deps: adding the system group vardolin"
  "${sudo[@]}" groupadd --system vardolin
fi

missing=()
for pkg in "${want[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && { echo "install-deps: all ${#want[@]} packages present"; exit 0; }

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
