#!/usr/bin/env bash
# Builds everything and runs every test (headless). Usage: tools/run-tests.sh [ctest args]
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

build=${ORVEL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_WERROR=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"
