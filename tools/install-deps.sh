#!/usr/bin/env bash
# Installs the Debian packages the player builds and tests with, only those missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config dpkg-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.1-0-dev lua5.1 libtolua++5.1-dev
  zlib1g-dev libminizip-dev zip unzip
  libx11-dev libxtst-dev libgl-dev libglew-dev libfreetype-dev fonts-dejavu-core
  libopenal-dev libenet-dev librecast-dev libbullet-dev
  xvfb xauth libgl1-mesa-dri mesa-utils
  clang libclang-rt-14-dev
  jq glslang-tools
)

# One question to dpkg for all of them: it answers only for the packages it knows, so a package
# without a line, or with another status, is missing.
declare -A installed=()
while read -r name; do installed[$name]=1; done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$NF == "installed" { print $1 }')
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
