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

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
