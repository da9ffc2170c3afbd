#!/bin/sh
# Starts the installed Lingora. The program writes its run log (logs/crash_log.txt) under the folder
# it starts in, so it starts in the user's state folder rather than wherever the menu happens to be.
set -e
state="${XDG_STATE_HOME:-$HOME/.local/state}/lingora"
mkdir -p "$state"
# With no settings the client looks for a server on this machine: start the user's local server
# when its service is installed and not yet running, unless the client is pointed at another server.
if [ -z "${LINGORA_RPC_ENDPOINTS:-}" ] && command -v systemctl >/dev/null 2>&1 &&
    [ -f /usr/lib/systemd/user/voxilo-server.service ]; then
    systemctl --user start voxilo-server.service >/dev/null 2>&1 || true
fi
cd "$state"
exec /usr/lib/lingora/Voxilo "$@"
