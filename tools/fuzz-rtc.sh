#!/usr/bin/env bash
# Fuzzes the remote-call body decoder with libFuzzer (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer).
#   tools/fuzz-rtc.sh [seconds] [libFuzzer options...]
# Default 600 seconds; 0 runs until stopped. New inputs collect in
# build-fuzz/corpus; a crashing input is written to build-fuzz/crash-*.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
src="$root/tests/fuzz/rtccodec"
build="$root/build-fuzz"
seconds="${1:-600}"
[ $# -gt 0 ] && shift

clang="$(command -v clang++-14 || command -v clang++ || true)"
if [ -z "$clang" ]; then
    echo "clang++ is missing: run tools/install-deps.sh" >&2
    exit 1
fi

cmake -S "$src" -B "$build/obj" -G Ninja -DCMAKE_CXX_COMPILER="$clang" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/obj" -j 4
mkdir -p "$build/corpus"
cd "$build"
exec "$build/obj/fuzz_rtccodec" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -dict="$src/rtc.dict" "$@" "$build/corpus" "$src/corpus"
