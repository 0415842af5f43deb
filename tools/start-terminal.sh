#!/usr/bin/env bash
# Starts, from a built tree, a back-office simulator on 127.0.0.1:$ORVEL_SIM_PORT
# (default 8080) reading this console, a second one as the demonstration server
# on 127.0.0.2:59083 (output to RUN_DIR/../demo-server.log), and the terminal
# with RUN_DIR as its working directory (under Xvfb when there is no display).
# With ORVEL_SUPPORT_PORT and ORVEL_SUPPORT_CERT the first simulator also plays
# the support services. Whichever ends first, the terminal or the console's
# simulator ("quit"), ends the whole run.
# Usage: tools/start-terminal.sh BIN_DIR RUN_DIR
set -euo pipefail

bin=$(cd "$1" && pwd)
rundir=$2
port=${ORVEL_SIM_PORT:-8080}
demo_addr=127.0.0.2
demo_port=59083

# The web engine's sandbox refuses to start as root (a test machine; a shop
# runs the terminal as a normal user).
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# xvfb-run and the web engine start processes of their own that outlive a
# killed parent: stop each started process with everything below it.
descendants() {
    local child
    for child in $(pgrep -P "$1" || true); do
        descendants "$child"
        echo "$child"
    done
}
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do
        # The terminal leads a process group of its own: the whole group at
        # once, so that xvfb-run cannot start the program after its X server
        # went; then whatever left the group.
        kill -TERM -- -"$pid" 2>/dev/null || true
        # shellcheck disable=SC2046
        kill $(descendants "$pid") "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 130' INT TERM

"$bin/backoffice-sim" --address "$demo_addr" --port "$demo_port" --demo \
    </dev/null >"$rundir/../demo-server.log" 2>&1 &
pids+=($!)

(
    cd "$rundir"
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        echo "No display: starting the terminal under Xvfb"
        exec setsid xvfb-run -a -s "-screen 0 1024x900x24" "$bin/OrvelSign"
    fi
    exec setsid "$bin/OrvelSign"
) &
terminal=$!
pids+=("$terminal")

support=()
if [ -n "${ORVEL_SUPPORT_PORT:-}" ]; then
    support=(--support-port "$ORVEL_SUPPORT_PORT" --support-cert "$ORVEL_SUPPORT_CERT")
fi
# The simulator reads this console: type "receipt" to push a receipt.
exec 3<&0
"$bin/backoffice-sim" --address 127.0.0.1 --port "$port" "${support[@]}" <&3 &
simulator=$!
pids+=("$simulator")

wait -n "$terminal" "$simulator" || true
