#!/usr/bin/env bash
# start-terminal.sh against fake programs: Ctrl+C pressed twice in quick
# succession, while the run is up, while it is still starting, while its
# options file is written or while it stops after the terminal closed, leaves
# no process, no temporary folder and no half-written options file, and a
# hung program does not hold the run. Started by an ordinary user where
# the terminal could not write, it refuses at once with a line that names the
# folder or file and its owner, and changes nothing.
# Usage: tst_stopterminal.sh PATH/TO/start-terminal.sh
set -u
script=$1
. "$(dirname "$0")/checks.sh"
shown=("$work/out")
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
# The ordinary user's part needs to reach the fakes.
chmod 755 "$work"

# Fakes of the X server, the terminal and the simulator: up until a TERM, then
# slow to go, as the web engine is, so that a second Ctrl+C comes while the
# run is stopping them.
mkdir -p "$work/bin" "$work/path"
fake() { # file [first line]
    cat >"$1" <<FAKE
#!/bin/bash
trap 'sleep 0.3; exit 0' TERM
${2:-}
while :; do sleep 0.05; done
FAKE
    chmod 755 "$1"
}
# A hung one (FAKE_HUNG=1) does not go on TERM.
fake "$work/bin/OrvelSign" '[ -z "${FAKE_HUNG:-}" ] || trap "" TERM'
fake "$work/bin/backoffice-sim"
# Reports its display on the descriptor given after -displayfd, as Xvfb does.
fake "$work/path/Xvfb" 'while [ "$1" != -displayfd ]; do shift; done; echo 77 >&"$2"'

running() { # comm [count]
    local pid n=0
    for pid in $(ours); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != "$1" ] || n=$((n + 1))
    done
    [ "$n" -ge "${2:-1}" ]
}
up() { running Xvfb && running OrvelSign && running backoffice-sim 2; }
ended() { ! kill -0 "$session" 2>/dev/null; }
nothing_left() { [ -z "$(ours)" ]; }
no_temp_left() { [ -z "$(ls -A "$work/tmp")" ]; }

fresh() {
    rm -rf "$work/run" "$work/tmp"
    mkdir -p "$work/run/terminal" "$work/tmp"
}
launch() { # [command prefix...]: the run as from a console, in a process group of its own
    env --default-signal=INT ORVEL_TEST_RUN="$mark" ORVEL_SIM_PORT=$((20000 + RANDOM % 20000)) \
        PATH="$work/path:$PATH" TMPDIR="$work/tmp" "$@" setsid bash "$script" "$work/bin" "$work/run/terminal" \
        </dev/null >"$work/out" 2>&1 &
    session=$!
    # Ctrl+C reaches the group once there is one.
    local _
    for _ in $(seq 1000); do
        ! kill -0 -- -"$session" 2>/dev/null || break
        sleep 0.005
    done
}
start() {
    fresh
    launch
}
# Ctrl+C twice, 10 to 20 ms apart, to the run's whole process group.
twice() {
    kill -INT -- -"$session" 2>/dev/null
    sleep "0.0$((10 + RANDOM % 11))"
    kill -INT -- -"$session" 2>/dev/null
}
ends_clean() { # name
    check "$1: the run ends" wait_for 20 ended
    check "$1: nothing it started is left" wait_for 5 nothing_left
    check "$1: nothing is left in its TMPDIR" no_temp_left
    # shellcheck disable=SC2046
    [ -z "$(ours)" ] || kill -KILL $(ours) 2>/dev/null
}

for run in 1 2 3 4 5 6; do
    start
    check "up, run $run: comes up" wait_for 20 up
    twice
    ends_clean "up, run $run"
done

# Ctrl+C at any moment of the start: before, between and after the programs.
for run in 1 2 3 4 5 6 7 8; do
    start
    sleep "0.$((RANDOM % 4))$((RANDOM % 10))"
    twice
    ends_clean "starting, run $run"
done

# The terminal closed, and Ctrl+C twice while the run stops the rest.
for run in 1 2 3; do
    start
    check "closed, run $run: comes up" wait_for 20 up
    # shellcheck disable=SC2046
    kill -KILL $(for pid in $(ours); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != OrvelSign ] || echo "$pid"
    done)
    sleep 0.1
    twice
    ends_clean "closed, run $run"
done

# Ctrl+C while the options file is written: the run ends, and its half-written
# copy goes with it.
mkdir -p "$work/slow"
cat >"$work/slow/cmake" <<'FAKE'
#!/bin/bash
for arg; do
    case $arg in -DOPTIONS_FILE=*) options=${arg#-DOPTIONS_FILE=} ;; esac
done
echo '{"ServerAddr":' >"$options.tmp"
sleep 5
mv "$options.tmp" "$options"
FAKE
chmod 755 "$work/slow/cmake"
tmp_written() { [ -e "$work/run/terminal/LocalOptions.json.tmp" ]; }
for run in 1 2; do
    fresh
    launch env PATH="$work/slow:$work/path:$PATH"
    check "options written, run $run: the copy is being written" wait_for 10 tmp_written
    # Once, then twice.
    if [ "$run" = 1 ]; then
        kill -INT -- -"$session" 2>/dev/null
    else
        twice
    fi
    ends_clean "options written, run $run"
    check "options written, run $run: no half-written copy is left" eval '! tmp_written'
done

# A program that no longer answers does not hold the run, nor Ctrl+C with it.
fresh
launch env FAKE_HUNG=1
check "hung: comes up" wait_for 20 up
twice
ends_clean "hung"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP   : an ordinary user's run needs root to give files to another user"
    finish
    exit
fi

# An ordinary user, after a root-owned run or install.
as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
options=$work/run/terminal/LocalOptions.json
for owned in file folder program "demo log"; do
    fresh
    # Bound to another back office: the run would have to write it.
    echo '{"ServerAddr":"127.0.0.9","ServerPort":"8295","Options_SendEmail":"False"}' >"$options"
    : >"$work/run/demo-server.log"
    chown -R 65534:65534 "$work/run" "$work/tmp" "$work/bin"
    case $owned in
    file) denied=$options ;;
    folder) denied=$work/run/terminal ;;
    program) denied=$work/bin ;;
    "demo log") denied=$work/run/demo-server.log ;;
    esac
    chown root:root "$denied"
    before=$(stat -c '%s %Y %U' "$options" && cksum <"$options")
    launch "${as_user[@]}"
    check "root-owned $owned: refused" eval 'wait_for 20 ended && ! wait "$session"'
    check "root-owned $owned: a Russian line names it and its owner" \
        grep -q "Нет права записи в «$denied» (владелец root)" "$work/out"
    check "root-owned $owned: nothing started" nothing_left
    check "root-owned $owned: the options file is untouched" \
        eval '[ "$(stat -c "%s %Y %U" "$options" && cksum <"$options")" = "$before" ]'
    # shellcheck disable=SC2046
    [ -z "$(ours)" ] || kill -KILL $(ours) 2>/dev/null
done

# All of it the user's own: the run starts and binds the file to the simulator.
chown -R 65534:65534 "$work/run" "$work/tmp" "$work/bin"
launch "${as_user[@]}"
check "user-owned: comes up" wait_for 20 up
check "user-owned: bound to the simulator" grep -q 127.0.0.1 "$options"
twice
ends_clean "user-owned"

finish
