#!/usr/bin/env bash
# Configures a build directory the one way both README commands use, so that
# whichever runs second reuses the first one's build instead of rebuilding the
# tree with other flags. Usage: tools/configure.sh BUILD_DIR [cmake -D...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
shift
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_WERROR=ON "$@" >/dev/null
