#!/usr/bin/env bash
# Installs the Debian packages the player builds and tests with, only those missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config dpkg-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.1-0-dev lua5.1 libtolua++5.1-dev
  zlib1g-dev libminizip-dev libpng-dev libbrotli-dev zip unzip
  libx11-dev libxtst-dev libgl-dev libglew-dev libfreetype-dev fonts-dejavu-core
  libopenal-dev libenet-dev librecast-dev libbullet-dev
  xvfb xauth libgl1-mesa-dri mesa-utils
  clang libclang-rt-14-dev
  jq
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
