#!/usr/bin/env bash
# start-terminal.sh preparing the run's LocalOptions.json on a full disk: the
# file stays as it was, with no half-written copy beside it, and the run stops
# before anything starts, saying which file it could not write. A FIFO in its
# place stops the run at once, named.
# Usage: tst_runoptions.sh PATH/TO/start-terminal.sh
set -u
script=$1
. "$(dirname "$0")/checks.sh"
shown=("$work/out")
undo() { umount "$work/disk" 2>/dev/null; }

mkdir -p "$work/bin" "$work/disk"

# A FIFO in the file's place: the run says so at once instead of waiting for
# a writer, and leaves it be.
mkdir -p "$work/fifo/run/terminal"
mkfifo "$work/fifo/run/terminal/LocalOptions.json"
for run in 1 2; do
    env ORVEL_SIM_PORT=28080 TMPDIR="$work" timeout 20 bash "$script" "$work/bin" "$work/fifo/run/terminal" \
        </dev/null >"$work/out" 2>&1
    status=$?
    check "FIFO, run $run: the run stops at once" eval '[ "$status" != 0 ] && [ "$status" != 124 ]'
    check "FIFO, run $run: a Russian line names it" \
        grep -q "«$work/fifo/run/terminal/LocalOptions.json» не обычный файл" "$work/out"
    check "FIFO, run $run: it is left as it was" test -p "$work/fifo/run/terminal/LocalOptions.json"
    check "FIFO, run $run: nothing is started" eval '! grep -q Xvfb "$work/out"'
done

# A disk of two pages, the first taken by the options file.
if ! mount -t tmpfs -o size=8k tmpfs "$work/disk" 2>/dev/null; then
    echo "SKIP   : a small disk needs mounting, which needs root"
    finish
    exit
fi
rundir=$work/disk/run/terminal
options=$rundir/LocalOptions.json
mkdir -p "$rundir"
pad=$(head -c 3900 /dev/zero | tr '\0' x)

# case: the file as the run finds it, before the disk is filled
for case in "bound elsewhere" "not JSON"; do
    rm -rf "$rundir"/* "$work/disk/fill"
    if [ "$case" = "not JSON" ]; then
        # A file the run sets aside: its replacement does not fit.
        echo "{\"Pad\":\"$pad\"" >"$options"
    else
        # Indented on rewrite, it grows past its page.
        echo "{\"ServerAddr\":\"127.0.0.9\",\"ServerPort\":\"8295\",\"Options_SendEmail\":\"False\",\"Pad\":\"$pad\"}" \
            >"$options"
    fi
    before=$(cksum <"$options")
    head -c 16k /dev/zero >"$work/disk/fill" 2>/dev/null
    env ORVEL_SIM_PORT=28080 TMPDIR="$work" bash "$script" "$work/bin" "$rundir" </dev/null >"$work/out" 2>&1
    status=$?
    check "$case: the run stops" test "$status" != 0
    check "$case: a Russian line names the file" grep -q "Не удалось записать «$options»" "$work/out"
    if [ "$case" = "not JSON" ]; then
        check "$case: the file is kept aside whole" eval '[ "$(cksum <"$options.unreadable")" = "$before" ]'
    else
        check "$case: the file is untouched" eval '[ "$(cksum <"$options")" = "$before" ]'
    fi
    check "$case: no half-written copy is left" test ! -e "$options.tmp"
    check "$case: nothing is started" eval '! grep -q Xvfb "$work/out"'
done

finish
