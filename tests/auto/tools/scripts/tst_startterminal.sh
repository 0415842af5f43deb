#!/usr/bin/env bash
# start-terminal.sh with the built programs under its own Xvfb: "quit" typed in
# the simulator's console, or the terminal closing, ends the whole run, and
# nothing it started is left running.
# Usage: tst_startterminal.sh PATH/TO/start-terminal.sh BIN_DIR
set -u
script=$1
bin=$2
passed=0
failed=0
work=$(mktemp -d)
session=
cleanup() {
    [ -z "$session" ] || pkill -KILL -s "$session" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

check() { # name condition...
    local name=$1
    shift
    if "$@"; then
        echo "PASS   : $name"
        passed=$((passed + 1))
    else
        echo "FAIL!  : $name"
        sed 's/^/    /' "$work/out"
        failed=$((failed + 1))
    fi
}

wait_for() { # seconds condition...
    local until=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$until" ] || return 1
        sleep 0.2
    done
}

running() { pgrep -s "$session" -x "$1" >/dev/null; }
ended() { ! kill -0 "$session" 2>/dev/null; }
nothing_left() { ! pgrep -s "$session" >/dev/null; }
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
    # A session of its own, so that whatever it leaves behind can be found.
    ORVEL_SIM_PORT=$port setsid bash "$script" "$bin" "$work/run/terminal" <"$work/in" \
        >"$work/out" 2>&1 &
    session=$!
}

for road in quit close; do
    start
    check "$road: the terminal comes up paired under Xvfb" \
        wait_for 90 eval 'paired && running Xvfb && running OrvelSign'
    if [ "$road" = quit ]; then
        echo quit >&4
    else
        pkill -TERM -s "$session" -x OrvelSign
    fi
    check "$road: the run ends" wait_for 30 ended
    check "$road: nothing it started is left" wait_for 10 nothing_left
    pkill -KILL -s "$session" 2>/dev/null
    exec 4>&-
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
