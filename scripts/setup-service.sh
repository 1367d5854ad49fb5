#!/usr/bin/env bash
# Makes this machine ready for the monitor service and its windows, as root:
#   - the system group vardolin (the service serves its members in full);
#   - /etc/vardolin root:vardolin 2775 and its settings file 0664, so that a
#     member saves the settings from the window (a new file in the folder
#     takes the group from it; a save keeps the file's mode);
#   - a log folder (default /var/log/vardolin) root:vardolin 2750 that only
#     the service writes, members read;
#   - systemctl daemon-reload, when systemd runs.
# It enables nothing: `systemctl enable --now vardolin.socket` does that.
# Safe to run again.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "setup-service: run as root" >&2; exit 1; }
group=${VARDOLIN_GROUP:-vardolin}
logs=${VARDOLIN_LOG_DIR:-/var/log/vardolin}

getent group "$group" >/dev/null || groupadd --system "$group"
install -d -o root -g "$group" -m 2775 /etc/vardolin
if [ -f /etc/vardolin/registry.reg ]; then
  chgrp "$group" /etc/vardolin/registry.reg
  chmod 0664 /etc/vardolin/registry.reg
fi
install -d -o root -g "$group" -m 2750 "$logs"
if [ -d /run/systemd/system ]; then
  systemctl daemon-reload
fi
cat <<TEXT
setup-service: done. Next:
  - set the log folder in the settings (LogPath) to $logs/ (the service writes there);
  - add the users who may see open files and kick: usermod -a -G $group USER
    (they log in again for it to count);
  - start the service: systemctl enable --now vardolin.socket
TEXT
