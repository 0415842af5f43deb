#!/usr/bin/env bash
# start-terminal.sh with the built programs under its own Xvfb: "quit" typed in
# the simulator's console (also before the terminal is up), the terminal
# closing, or Ctrl+C (also pressed twice) ends the whole run, and nothing it
# started is left running, in its TMPDIR or as an X server's lock or socket. The options file
# of the run directory keeps what an earlier run or the user saved there.
# Usage: tst_startterminal.sh PATH/TO/start-terminal.sh BIN_DIR
set -u
script=$1
bin=$2
. "$(dirname "$0")/checks.sh"
shown=("$work/out" "$work/run/terminal/LocalOptions.json")
session=
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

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

# The display of the run's X server, and its socket's and lock's identity
# while it runs: after the run either is gone or is another server's.
display=
xsocket=
xlock=
note_display() {
    local pid
    for pid in $(ours); do
        if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = OrvelSign ]; then
            display=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^DISPLAY=:\([0-9]*\).*/\1/p')
        fi
    done
    [ -n "$display" ] || return 1
    xsocket=$(stat -c %i "/tmp/.X11-unix/X$display" 2>/dev/null)
    xlock=$(stat -c %i "/tmp/.X$display-lock" 2>/dev/null)
    return 0
}
same_file() { [ -n "$2" ] && [ "$(stat -c %i "$1" 2>/dev/null)" = "$2" ]; }
no_x_left() {
    [ -z "$display" ] ||
        ! { same_file "/tmp/.X11-unix/X$display" "$xsocket" || same_file "/tmp/.X$display-lock" "$xlock"; }
}
no_temp_left() { [ -z "$(ls -A "$work/tmp")" ]; }
option() { grep -Eq "\"$1\"[[:space:]]*:[[:space:]]*\"$2\"" "$work/run/terminal/LocalOptions.json"; }

start() { # [typed-ahead] [unpaired]; a fresh run directory unless $keep is set
    if [ -z "${keep:-}" ]; then
        rm -rf "$work/run"
        mkdir -p "$work/run/terminal"
        port=$((20000 + RANDOM % 20000))
    fi
    rm -rf "$work/tmp"
    mkdir -p "$work/tmp"
    display=
    rm -f "$work/in"
    mkfifo "$work/in"
    exec 4<>"$work/in"
    local unpaired=0
    [ "${2:-}" != unpaired ] || unpaired=1
    # Started as from a console: a process group of its own that Ctrl+C
    # reaches (this shell's background jobs would ignore it).
    local run=(env --default-signal=INT ORVEL_TEST_RUN="$mark" ORVEL_SIM_PORT="$port"
        ORVEL_UNPAIRED="$unpaired" TMPDIR="$work/tmp" setsid bash "$script" "$bin" "$work/run/terminal")
    if [ "${1:-}" = typed-ahead ]; then
        # "quit" is there before anything is up, and the console ends after it.
        echo quit | "${run[@]}" >"$work/out" 2>&1 &
    else
        "${run[@]}" <"$work/in" >"$work/out" 2>&1 &
    fi
    session=$!
}

up() { wait_for 90 eval 'running Xvfb && running OrvelSign && note_display'; }

stop() { # road
    case $1 in
    quit) echo quit >&4 ;;
    close)
        # shellcheck disable=SC2046
        kill -TERM $(for pid in $(ours); do
            [ "$(cat "/proc/$pid/comm")" != OrvelSign ] || echo "$pid"
        done)
        ;;
    # As the console does: to the run's whole foreground process group.
    Ctrl+C) kill -INT -- -"$session" ;;
    # Pressed again while the run stops its programs.
    "Ctrl+C twice")
        kill -INT -- -"$session"
        sleep "0.0$((10 + RANDOM % 11))"
        kill -INT -- -"$session"
        ;;
    esac
    check "$1: the run ends" wait_for 30 ended
    check "$1: nothing it started is left" wait_for 10 nothing_left
    check "$1: nothing is left in its TMPDIR" no_temp_left
    check "$1: its X server's socket and lock are gone" no_x_left
    # shellcheck disable=SC2046
    [ -z "$(ours)" ] || kill -KILL $(ours) 2>/dev/null
    exec 4>&-
}

for road in quit close "quit at once" Ctrl+C "Ctrl+C twice"; do
    if [ "$road" = "quit at once" ]; then
        start typed-ahead
        stop "$road"
        # Stopped before it was up, the program must not start after its X
        # server went (it would say so, a moment after the run ended).
        check "$road: the terminal is not started late" \
            eval '! wait_for 3 grep -q "no Qt platform plugin could be initialized" "$work/out"'
    else
        start
        check "$road: the terminal comes up paired under Xvfb" eval 'up && wait_for 90 paired'
        stop "$road"
    fi
done

# A first run in an empty directory comes up paired with the simulator.
start
check "first run: paired with the simulator" eval 'up && wait_for 90 paired'
stop quit
keep=1
# What the settings page saves, between two runs: the next run starts with it.
echo "{\"Options_SaveConnection\":\"True\",\"ServerAddr\":\"127.0.0.1\",\"ServerPort\":\"$port\",\"Options_SendEmail\":\"False\",\"Options_SendPhone\":\"False\"}" \
    >"$work/run/terminal/LocalOptions.json"
start
check "saved settings: paired again" eval 'up && wait_for 90 paired'
stop quit
check "saved settings: kept" eval 'option Options_SendEmail False && option Options_SendPhone False'
# Bound to another back office: bound to the simulator, the settings kept.
sed -i "s/\"ServerPort\":\"[0-9]*\"/\"ServerPort\":\"$((port + 1))\"/; s/\"RealServerAddr\":\"[^\"]*\"/\"RealServerAddr\":\"127.0.0.9\"/" \
    "$work/run/terminal/LocalOptions.json"
start
check "bound elsewhere: paired with the simulator" eval 'up && wait_for 90 paired'
stop quit
check "bound elsewhere: settings kept" eval 'option Options_SendEmail False && option ServerPort "$port"'
# Unpaired on request: the binding goes, the settings stay.
start "" unpaired
check "unpaired: comes up" up
check "unpaired: not paired" eval '! wait_for 5 paired'
stop quit
check "unpaired: settings kept, binding gone" \
    eval 'option Options_SendEmail False && option ServerAddr "" && option ServerPort ""'

finish
