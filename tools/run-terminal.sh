#!/usr/bin/env bash
# Builds the terminal and the back-office simulator, starts the simulator on
# 127.0.0.1:$ORVEL_SIM_PORT (default 8080) with this console as its input, a
# second one as the demonstration server on 127.0.0.2:59083, and the terminal
# in build/run/terminal, paired with the first. The first also plays the
# support services the log page sends to, on https://127.0.0.1:$ORVEL_SUPPORT_PORT
# (default 8443), with a certificate the terminal is built to trust.
# ORVEL_UNPAIRED=1 starts the terminal not paired, to pair it by hand on its
# connection-code screen. Closing the terminal, "quit" in the simulator's
# console, or Ctrl+C ends the whole run (see tools/start-terminal.sh).
# Usage: tools/run-terminal.sh
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

build=${ORVEL_BUILD_DIR:-build}
# A tree built by another user (root, most often) would fail half-way through
# the build with the build tools' own words: say which file is in the way.
for tree in "$build" build/run; do
    if [ "$(id -u)" -eq 0 ] || [ ! -e "$tree" ]; then
        continue
    fi
    foreign=$(find "$tree" ! -user "$(id -u)" ! -writable -print -quit 2>/dev/null)
    if [ -n "$foreign" ]; then
        echo "Нет права записи в «$foreign» (владелец $(stat -c %U "$foreign")) у пользователя $(id -un)." \
            "Передайте «$tree» этому пользователю: sudo chown -R $(id -un) '$tree'" >&2
        exit 1
    fi
done
port=${ORVEL_SIM_PORT:-8080}
support_port=${ORVEL_SUPPORT_PORT:-8443}
support_ca=$(realpath -m "$build")/support-ca.pem

tools/configure.sh "$build" \
    -DORVEL_SUPPORT_FILES_HOST="https://127.0.0.1:$support_port" \
    -DORVEL_SUPPORT_CRM_HOST="https://127.0.0.1:$support_port" \
    -DORVEL_SUPPORT_EXTRA_CA="$support_ca"
cmake --build "$build" --parallel "$(nproc)" --target OrvelSign backoffice-sim
bin=$(cd "$build/bin" && pwd)

# The terminal keeps LocalOptions.json in its working directory, bound to
# the simulator (which pairs any terminal) or, with ORVEL_UNPAIRED=1, unbound;
# the settings saved there stay from one run to the next. The directory is
# three levels below the repository root, where the about screen finds
# src/about.txt as "../../../src/about.txt".
rundir=build/run/terminal
mkdir -p "$rundir"

ORVEL_SUPPORT_PORT=$support_port ORVEL_SUPPORT_CERT=$support_ca ORVEL_SIM_PORT=$port \
    exec tools/start-terminal.sh "$bin" "$rundir"
