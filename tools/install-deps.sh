#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Quick when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev qt6-multimedia-dev
    qt6-webengine-dev
    # the browser control watches the web view's Qt Quick surface
    qt6-declarative-dev
    zlib1g-dev nlohmann-json3-dev
    # the log archive sent to support
    libquazip1-qt6-dev
    # the connection-code screen: camera (Qt Multimedia, GStreamer) and the barcode decoder
    libzxing-dev
    xvfb xauth fonts-roboto fonts-material-design-icons-iconfont
    libgl1-mesa-dri gstreamer1.0-plugins-base
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# A fresh machine often runs its automatic updates at first boot: wait for
# their lock rather than fail. dpkg's lock has apt's own time-out; the package
# lists' lock has none, so a refusal for a lock is tried again. apt speaks
# the C locale here, so that the refusal is recognised whatever the machine's
# language.
lock_wait=${ORVEL_APT_LOCK_WAIT:-900}
apt_get() {
    local started=$SECONDS out
    while :; do
        if out=$($SUDO env -u LANGUAGE LC_ALL=C DEBIAN_FRONTEND=noninteractive \
            apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>&1); then
            [ -z "$out" ] || printf '%s\n' "$out"
            return 0
        fi
        if ! grep -qiE 'could not get lock|unable to (acquire|lock)' <<<"$out" ||
            [ $((SECONDS - started)) -ge "$lock_wait" ]; then
            printf '%s\n' "$out" >&2
            return 1
        fi
        echo "Another package manager is running; waiting for it"
        sleep "${ORVEL_APT_LOCK_RETRY:-5}"
    done
}

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
