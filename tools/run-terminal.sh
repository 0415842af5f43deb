#!/usr/bin/env bash
# Builds the terminal and starts it. Usage: tools/run-terminal.sh
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

build=${ORVEL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target OrvelSign

# The terminal keeps LocalOptions.json in its working directory.
mkdir -p run
cd run
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting the terminal under Xvfb on :99"
    exec xvfb-run -n 99 -s "-screen 0 1024x900x24" "../$build/bin/OrvelSign"
fi
exec "../$build/bin/OrvelSign"
