# Checks shared by the script tests (sourced). check prints a QtTest-like line
# per check, and on failure the files named in $shown; finish prints the
# closing count and gives the exit status.
# Every process a test's run starts carries this mark in its environment, in
# whatever session or process group or as whichever user it ends up.
mark=$$-$RANDOM
ours() { grep -lzx "ORVEL_TEST_RUN=$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3; }

# A test's files go under $work. At exit its processes still running are
# killed, then undo (a test with more to put back defines its own) runs and
# $work goes.
work=$(mktemp -d)
undo() { :; }
cleanup() {
    # shellcheck disable=SC2046
    [ -z "$(ours)" ] || kill -KILL $(ours) 2>/dev/null
    undo
    rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
shown=()

check() { # name condition...
    local name=$1
    shift
    if "$@"; then
        echo "PASS   : $name"
        passed=$((passed + 1))
    else
        echo "FAIL!  : $name"
        sed -e 's/^/    /' -e '$a\' "${shown[@]}"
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

finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ]
}
