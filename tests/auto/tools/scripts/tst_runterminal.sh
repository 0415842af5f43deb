#!/usr/bin/env bash
# run-terminal.sh, as an ordinary user, with fakes of the scripts and of cmake
# it runs: a build tree another user left where this one cannot write is
# refused before anything is built, with a line that names what is in the way
# and its owner; the user's own tree goes on to the run.
# Usage: tst_runterminal.sh PATH/TO/run-terminal.sh
set -u
script=$1
. "$(dirname "$0")/checks.sh"
shown=("$work/out" "$work/calls")

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP   : needs root to leave files of another user"
    finish
    exit
fi
chmod 755 "$work"
user=65534

repo=$work/repo
mkdir -p "$repo/tools" "$work/path"
cp "$script" "$repo/tools/run-terminal.sh"
for fake in "$repo/tools/install-deps.sh" "$repo/tools/configure.sh" "$repo/tools/start-terminal.sh" \
    "$work/path/cmake"; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "${fake##*/}" "$work/calls" >"$fake"
    chmod 755 "$fake"
done

# case: what of the tree is not the user's -> what the refusal names, or nothing
for case in "root's build" "root's file in the build" "root's build/run" "the user's read-only file" \
    "the user's own"; do
    rm -rf "$repo/build"
    mkdir -p "$repo/build/bin" "$repo/build/run/terminal"
    echo "# cache" >"$repo/build/CMakeCache.txt"
    chown -R "$user" "$repo/build"
    : >"$work/calls"
    chown "$user" "$work/calls"
    case $case in
    "root's build") named=build && chown root "$repo/build" ;;
    "root's file in the build") named=build/CMakeCache.txt && chown root "$repo/build/CMakeCache.txt" ;;
    "root's build/run") named=build/run && chown -R root "$repo/build/run" ;;
    "the user's read-only file") named= && chmod 444 "$repo/build/CMakeCache.txt" ;;
    *) named= ;;
    esac
    (cd "$work" && PATH="$work/path:$PATH" setpriv --reuid=$user --regid=$user --clear-groups \
        bash "$repo/tools/run-terminal.sh") >"$work/out" 2>&1
    status=$?
    if [ -n "$named" ]; then
        check "$case: refused" test "$status" != 0
        check "$case: a Russian line names it and its owner" \
            grep -q "Нет права записи в «$named» (владелец root)" "$work/out"
        check "$case: nothing is configured, built or started" eval '! grep -qv install-deps "$work/calls"'
    else
        check "$case: goes on to the run" grep -q "^start-terminal.sh .*/build/bin build/run/terminal" "$work/calls"
    fi
done

finish
