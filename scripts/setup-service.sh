#!/usr/bin/env bash
# Makes this machine ready for the monitor service and its windows, as root:
#   - the system group vardolin (the service serves its members in full);
#   - /etc/vardolin root-owned 0755 and its files (registry.reg, Ports.dat)
#     root-owned 0644: the service acts on them, so no one but root may
#     change them. Members save from the window through the service's
#     socket. An older install's 2775 folder and 0664 or member-owned files
#     are mended;
#   - a log folder (default /var/log/vardolin) root:vardolin 2750 that only
#     the service writes, members read;
#   - systemctl daemon-reload, when systemd runs.
# No link is followed: a symbolic link where the folder or one of its files
# should be is named and left as it is, and the script ends with 1.
# VARDOLIN_ROOT puts every path inside another root (a scratch tree); the
# group must then exist already. It enables nothing:
# `systemctl enable --now vardolin.socket` does that. Safe to run again.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "setup-service: run as root" >&2; exit 1; }
group=${VARDOLIN_GROUP:-vardolin}
root=${VARDOLIN_ROOT:-}
logs=${VARDOLIN_LOG_DIR:-/var/log/vardolin}
etc=$root/etc/vardolin
failed=0

refuse_link() {
  echo "setup-service: $1 is a symbolic link (to $(readlink -- "$1")); not followed, left as it is:" \
       "remove it and run this again" >&2
  failed=1
}

if [ -z "$root" ]; then
  getent group "$group" >/dev/null || groupadd --system "$group"
else
  getent group "$group" >/dev/null || { echo "setup-service: no group $group" >&2; exit 1; }
fi

# The folder first: once it is root's alone, no one else can put a link or
# another file into it while the files are mended.
if [ -L "$etc" ]; then
  refuse_link "$etc"
else
  mkdir -p -- "$etc"
  chown -h root:"$group" -- "$etc"
  # 00755: a plain 0755 leaves a folder's set-group-ID bit as it was.
  chmod 00755 -- "$etc"
  for name in registry.reg Ports.dat; do
    file=$etc/$name
    if [ -L "$file" ]; then
      refuse_link "$file"
    elif [ -f "$file" ]; then
      chown -h root:"$group" -- "$file"
      chmod 0644 -- "$file"
    fi
  done
fi
if [ -L "$root$logs" ]; then
  refuse_link "$root$logs"
else
  install -d -o root -g "$group" -m 2750 "$root$logs"
fi
if [ -z "$root" ] && [ -d /run/systemd/system ]; then
  systemctl daemon-reload
fi
[ "$failed" -eq 0 ] || exit 1
cat <<TEXT
setup-service: done. Next:
  - set the log folder in the settings (LogPath) to $logs/ (the service writes there);
  - add the users who may see open files and kick: usermod -a -G $group USER
    (they log in again for it to count);
  - start the service: systemctl enable --now vardolin.socket
TEXT
