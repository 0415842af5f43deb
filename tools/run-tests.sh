#!/usr/bin/env bash
# Builds everything with GCC and with clang and runs every test (headless) on
# the GCC build. Usage: tools/run-tests.sh [ctest args]
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

build=${ORVEL_BUILD_DIR:-build}
tools/configure.sh "$build"
cmake --build "$build" --parallel "$(nproc)"

# The same tree with clang, built only, so it stays buildable with both
# compilers (the fuzz target is built with clang by the build above).
clang_build=${ORVEL_CLANG_BUILD_DIR:-build-clang}
CC=clang CXX=clang++ cmake -S . -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DORVEL_WERROR=ON -DORVEL_FUZZ=OFF >/dev/null
cmake --build "$clang_build" --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"
