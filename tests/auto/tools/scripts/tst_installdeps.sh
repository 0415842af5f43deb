#!/usr/bin/env bash
# install-deps.sh against a fake apt-get: it waits out another package
# manager's lock, and fails at once on any other error.
# Usage: tst_installdeps.sh PATH/TO/install-deps.sh
set -u
script=$1
. "$(dirname "$0")/checks.sh"
shown=("$work/out" "$work/calls")

# Fakes: no package is installed; apt-get refuses with a lock error (in the
# language its locale asks for, as gettext picks it) while $work/locked holds
# a count above zero, then does what $work/result says.
mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
exit 1
FAKE
cat >"$work/bin/sudo" <<'FAKE'
#!/bin/sh
exec "$@"
FAKE
cat >"$work/bin/apt-get" <<FAKE
#!/bin/bash
echo "\$*" >>"$work/calls"
n=\$(cat "$work/locked")
if [ "\$n" != 0 ]; then
    [ "\$n" = forever ] || echo \$((n - 1)) >"$work/locked"
    language=\${LC_ALL:-\${LC_MESSAGES:-\${LANG:-C}}}
    case \$language in
    C | C.* | POSIX) ;;
    *) language=\${LANGUAGE:-\$language} ;;
    esac
    case \$language in
    ru*) echo "E: Не удалось получить блокировку /var/lib/apt/lists/lock. Она удерживается процессом 4242 (apt-get)" >&2 ;;
    *) echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2 ;;
    esac
    exit 100
fi
if [ "\$(cat "$work/result")" = broken ]; then
    echo "E: Unable to locate package qt6-base-dev" >&2
    exit 100
fi
exit 0
FAKE
chmod +x "$work/bin/"*

run() { # locked result [wait [locale]] -> exit status of install-deps.sh; seconds in $took
    echo "$1" >"$work/locked"
    echo "$2" >"$work/result"
    : >"$work/calls"
    local start=$SECONDS locale=${4:-C}
    PATH="$work/bin:$PATH" ORVEL_APT_LOCK_WAIT=${3:-60} ORVEL_APT_LOCK_RETRY=0.1 \
        LANG=$locale LC_ALL=$locale LANGUAGE=$locale bash "$script" >"$work/out" 2>&1
    status=$?
    took=$((SECONDS - start))
}

run 3 ok
check "waits while another apt holds the lock" test "$status" = 0
check "tries again until the lock is free, then installs" \
    test "$(grep -c '^-o DPkg::Lock::Timeout=60 update' "$work/calls")" = 4 -a \
    "$(grep -c ' install ' "$work/calls")" = 1
check "says it is waiting" grep -q "waiting" "$work/out"

run 3 ok 60 ru_RU.UTF-8
check "waits for the lock on a Russian-speaking machine" test "$status" = 0
check "tries again there until the lock is free" \
    test "$(grep -c 'update' "$work/calls")" = 4 -a "$(grep -c ' install ' "$work/calls")" = 1

run 0 broken
check "another error fails" test "$status" != 0
check "another error is not tried again" test "$(wc -l <"$work/calls")" = 1
check "another error is shown" grep -q "Unable to locate package" "$work/out"

run forever ok 2
check "a lock never freed fails after the wait" test "$status" != 0 -a "$took" -le 30

finish
