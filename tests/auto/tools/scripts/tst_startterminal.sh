#!/usr/bin/env bash
# start-terminal.sh with the built programs under its own Xvfb: "quit" typed in
# the simulator's console (also before the terminal is up), or the terminal
# closing, ends the whole run, and nothing it started is left running.
# Usage: tst_startterminal.sh PATH/TO/start-terminal.sh BIN_DIR
set -u
script=$1
bin=$2
work=$(mktemp -d)
. "$(dirname "$0")/checks.sh"
shown=("$work/out")
session=
cleanup() {
    # shellcheck disable=SC2046
    [ -z "$(ours)" ] || kill -KILL $(ours) 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# Every process the run starts carries this mark in its environment, in
# whatever session or process group it ends up.
mark=$$-$RANDOM
ours() { grep -lzx "ORVEL_TEST_RUN=$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3; }
running() {
    local pid
    for pid in $(ours); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != "$1" ] || return 0
    done
    return 1
}
ended() { ! kill -0 "$session" 2>/dev/null; }
nothing_left() { [ -z "$(ours)" ]; }
paired() { grep -q "websocket открыт" "$work/out"; }

start() {
    rm -rf "$work/run"
    mkdir -p "$work/run/terminal"
    port=$((20000 + RANDOM % 20000))
    echo "{\"ServerAddr\":\"127.0.0.1\",\"RealServerAddr\":\"127.0.0.1\",\"ServerPort\":\"$port\"}" \
        >"$work/run/terminal/LocalOptions.json"
    rm -f "$work/in"
    mkfifo "$work/in"
    exec 4<>"$work/in"
    if [ "${1:-}" = typed-ahead ]; then
        # "quit" is there before anything is up, and the console ends after it.
        echo quit | ORVEL_TEST_RUN=$mark ORVEL_SIM_PORT=$port setsid bash "$script" "$bin" \
            "$work/run/terminal" >"$work/out" 2>&1 &
    else
        ORVEL_TEST_RUN=$mark ORVEL_SIM_PORT=$port setsid bash "$script" "$bin" \
            "$work/run/terminal" <"$work/in" >"$work/out" 2>&1 &
    fi
    session=$!
}

for road in quit close "quit at once"; do
    if [ "$road" = "quit at once" ]; then
        start typed-ahead
    else
        start
        check "$road: the terminal comes up paired under Xvfb" \
            wait_for 90 eval 'paired && running Xvfb && running OrvelSign'
    fi
    if [ "$road" = quit ]; then
        echo quit >&4
    elif [ "$road" = close ]; then
        # shellcheck disable=SC2046
        kill -TERM $(for pid in $(ours); do
            [ "$(cat "/proc/$pid/comm")" != OrvelSign ] || echo "$pid"
        done)
    fi
    check "$road: the run ends" wait_for 30 ended
    check "$road: nothing it started is left" wait_for 10 nothing_left
    # Stopped before it was up, the program must not start after its X server
    # went (it would say so, a moment after the run ended).
    check "$road: the terminal is not started late" \
        eval '! wait_for 3 grep -q "no Qt platform plugin could be initialized" "$work/out"'
    # shellcheck disable=SC2046
    [ -z "$(ours)" ] || kill -KILL $(ours) 2>/dev/null
    exec 4>&-
done

finish
