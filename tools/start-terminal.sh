#!/usr/bin/env bash
# Starts, from a built tree, a back-office simulator on 127.0.0.1:$ORVEL_SIM_PORT
# (default 8080) reading this console, a second one as the demonstration server
# on 127.0.0.2:59083 (output to demo-server.log beside RUN_DIR), and the terminal
# with RUN_DIR as its working directory (under an Xvfb of its own when there is
# no display). RUN_DIR/LocalOptions.json keeps the settings of earlier runs:
# only its binding is set to the first simulator, or with ORVEL_UNPAIRED=1
# emptied (tools/run-options.cmake says exactly when and how).
# With ORVEL_SUPPORT_PORT and ORVEL_SUPPORT_CERT the first simulator also plays
# the support services. Whichever ends first, the terminal, the console's
# simulator ("quit") or Ctrl+C, ends the whole run; its temporary files (the
# X server's included) go with it. Where the terminal or the demonstration
# server could not write, it starts nothing and says what and whose it is.
# Usage: tools/start-terminal.sh BIN_DIR RUN_DIR
set -euo pipefail

tools=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1" && pwd)
rundir=$2
demo_log=$(dirname "$rundir")/demo-server.log
port=${ORVEL_SIM_PORT:-8080}
demo_addr=127.0.0.2
demo_port=59083

# What the terminal writes, checked before anything starts: as another user's
# folder it would only fail later, at a customer's receipt or a saved setting.
writable() { # path what-it-is-for
    [ ! -e "$1" ] || [ -w "$1" ] && return 0
    echo "Нет права записи в «$1» (владелец $(stat -c %U "$1")) у пользователя $(id -un): $2." \
        "Передайте его этому пользователю: sudo chown -R $(id -un) '$1'" >&2
    return 1
}
writable "$bin" "сюда терминал пишет квитанцию «sign.svg» и журнал «Logs»"
writable "$bin/Logs" "сюда терминал пишет журнал для отправки в поддержку"
writable "$rundir" "здесь терминал сохраняет «LocalOptions.json»"
writable "$rundir/LocalOptions.json" "это настройки терминала, запуск привязывает их к симулятору"
writable "$(dirname "$demo_log")" "здесь пишется «demo-server.log» демонстрационного сервера"
writable "$demo_log" "сюда пишет демонстрационный сервер"

# A FIFO there would hold the reading of the options for ever, and a device
# or socket is no settings file: say so rather than wait or read one.
options=$rundir/LocalOptions.json
if [ -e "$options" ] && [ ! -f "$options" ] && [ ! -d "$options" ]; then
    echo "«$options» не обычный файл (канал, сокет или устройство): терминал не запущен." \
        "Удалите его, и запуск создаст файл настроек заново." >&2
    exit 1
fi

unpaired=0
[ "${ORVEL_UNPAIRED:-0}" != 1 ] || unpaired=1
# Ctrl+C stops the writer too: what it was writing goes with it.
trap 'rm -f "$options.tmp"; exit 130' INT
trap 'rm -f "$options.tmp"; exit 143' TERM
trap 'rm -f "$options.tmp"; exit 129' HUP
if ! cmake -DOPTIONS_FILE="$options" -DSIM_PORT="$port" -DUNPAIRED="$unpaired" \
    -P "$tools/run-options.cmake"; then
    rm -f "$options.tmp"
    echo "Не удалось записать «$options» (причина выше): терминал не запущен." >&2
    exit 1
fi

# The web engine's sandbox refuses to start as root (a test machine; a shop
# runs the terminal as a normal user).
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# The web engine starts processes of its own that outlive a killed parent:
# stop each started process with everything below it.
descendants() {
    local child
    for child in $(pgrep -P "$1" || true); do
        descendants "$child"
        echo "$child"
    done
}
# Signals the processes, and their groups for those that lead one (the
# terminal leads its own: the whole group at once, then whatever left it),
# and waits until they are gone. With Ctrl+C ignored while the run stops,
# one that outlives the TERM (a hung program) gets a KILL after a while.
end_all() { # pid...
    local pid signal until=$((SECONDS + 10))
    for signal in TERM KILL; do
        for pid; do
            kill -"$signal" -- -"$pid" "$pid" 2>/dev/null || true
        done
        while [ "$SECONDS" -lt "$until" ] && running "$@"; do
            sleep 0.05
        done
    done
    # The children among them, reaped.
    for pid; do
        wait "$pid" 2>/dev/null || true
    done
}
running() { # pid...: any of them not ended yet (a zombie has)
    local pid stat
    for pid; do
        stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
        stat=${stat##*) }
        [ "${stat:0:1}" = Z ] || return 0
    done
    return 1
}
xvfb=
tmp=
stopped=
# Runs whole once begun: a second Ctrl+C (or a TERM, a HUP) must not cut it
# short, nor stop the commands it runs, which inherit the ignored signals. A
# signal that comes before its first line runs it whole from its own trap.
stop_all() {
    trap '' INT TERM HUP
    [ -z "$stopped" ] || return 0
    local pid programs=()
    # Every child, also one started just before the signal, before its pid was
    # noted, with everything below it, found before any goes; the X server
    # last, once nothing draws on it.
    for pid in $(pgrep -P $$ || true); do
        # shellcheck disable=SC2207
        [ "$pid" = "$xvfb" ] || programs+=($(descendants "$pid") "$pid")
    done
    [ ${#programs[@]} = 0 ] || end_all "${programs[@]}"
    # Stopped by a signal, the X server removes its lock and socket.
    [ -z "$xvfb" ] || end_all "$xvfb"
    [ -z "$tmp" ] || rm -rf "$tmp"
    stopped=1
}
leave() { # status
    stop_all
    exit "$1"
}
trap stop_all EXIT
trap 'leave 130' INT
trap 'leave 143' TERM
trap 'leave 129' HUP
# Everything the run writes that is not to be kept: the X server's
# authority file, and what the programs put in TMPDIR. Made out of Ctrl+C's
# reach, so that the folder is either not made or noted for removal.
tmp=$(
    trap '' INT TERM HUP
    mktemp -d "${TMPDIR:-/tmp}/orvel-run.XXXXXX"
)
export TMPDIR=$tmp

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Дисплея нет: терминал запускается под Xvfb"
    # The server takes the cookie from its authority file whatever display it
    # picks; the client's entry for that display is added once it is known.
    export XAUTHORITY=$tmp/Xauthority
    (umask 077 && : >"$XAUTHORITY")
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
    # A session of its own: Ctrl+C stops the terminal before its display.
    setsid Xvfb -displayfd 5 -auth "$XAUTHORITY" -nolisten tcp -screen 0 1024x900x24 \
        5>"$tmp/display" </dev/null >"$tmp/xvfb.log" 2>&1 &
    xvfb=$!
    deadline=$((SECONDS + 30))
    until [ -s "$tmp/display" ]; do
        if ! kill -0 "$xvfb" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
            echo "Xvfb не запустился:" >&2
            cat "$tmp/xvfb.log" >&2
            leave 1
        fi
        sleep 0.1
    done
    DISPLAY=:$(cat "$tmp/display")
    export DISPLAY
    xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
fi

"$bin/backoffice-sim" --address "$demo_addr" --port "$demo_port" --demo \
    </dev/null >"$demo_log" 2>&1 &

(
    cd "$rundir"
    exec setsid "$bin/OrvelSign"
) &
terminal=$!

support=()
if [ -n "${ORVEL_SUPPORT_PORT:-}" ]; then
    support=(--support-port "$ORVEL_SUPPORT_PORT" --support-cert "$ORVEL_SUPPORT_CERT")
fi
# The simulator reads this console: type "receipt" to push a receipt.
exec 3<&0
"$bin/backoffice-sim" --address 127.0.0.1 --port "$port" "${support[@]}" <&3 &
simulator=$!

wait -n "$terminal" "$simulator" || true
leave 0
