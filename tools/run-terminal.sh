#!/usr/bin/env bash
# Builds the terminal and the back-office simulator, starts the simulator on
# 127.0.0.1:$ORVEL_SIM_PORT (default 8080) with this console as its input, a
# second one as the demonstration server on 127.0.0.2:59083, and the terminal
# in build/run/terminal, paired with the first. The first also plays the
# support services the log page sends to, on https://127.0.0.1:$ORVEL_SUPPORT_PORT
# (default 8443), with a certificate the terminal is built to trust.
# ORVEL_UNPAIRED=1 starts the terminal not paired, to pair it by hand on its
# connection-code screen. Closing the terminal stops both simulators.
# Usage: tools/run-terminal.sh
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

build=${ORVEL_BUILD_DIR:-build}
port=${ORVEL_SIM_PORT:-8080}
demo_addr=127.0.0.2
demo_port=59083
support_port=${ORVEL_SUPPORT_PORT:-8443}
support_ca=$(realpath -m "$build")/support-ca.pem

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVEL_SUPPORT_FILES_HOST="https://127.0.0.1:$support_port" \
    -DORVEL_SUPPORT_CRM_HOST="https://127.0.0.1:$support_port" \
    -DORVEL_SUPPORT_EXTRA_CA="$support_ca" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target OrvelSign backoffice-sim
bin=$(cd "$build/bin" && pwd)

# The terminal keeps LocalOptions.json in its working directory; start it
# bound to the simulator (the simulator pairs any terminal), or unbound. The
# directory is three levels below the repository root, where the about screen
# finds src/about.txt as "../../../src/about.txt".
rundir=build/run/terminal
mkdir -p "$rundir"
if [ "${ORVEL_UNPAIRED:-0}" = 1 ]; then
    echo '{}' >"$rundir/LocalOptions.json"
else
    cat >"$rundir/LocalOptions.json" <<EOF
{"ServerAddr":"127.0.0.1","RealServerAddr":"127.0.0.1","ServerPort":"$port"}
EOF
fi

# The web engine's sandbox refuses to start as root (a test machine; a shop
# runs the terminal as a normal user).
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

pids=()
stop_all() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 130' INT TERM

"$bin/backoffice-sim" --address "$demo_addr" --port "$demo_port" --demo </dev/null >build/run/demo-server.log 2>&1 &
pids+=($!)

(
    cd "$rundir"
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        echo "No display: starting the terminal under Xvfb"
        exec xvfb-run -a -s "-screen 0 1024x900x24" "$bin/OrvelSign"
    fi
    exec "$bin/OrvelSign"
) &
terminal=$!
pids+=("$terminal")

# The simulator reads this console: type "receipt" to push a receipt.
exec 3<&0
"$bin/backoffice-sim" --address 127.0.0.1 --port "$port" \
    --support-port "$support_port" --support-cert "$support_ca" <&3 &
pids+=($!)

wait "$terminal" || true
