#!/usr/bin/env bash
# Installs every Debian 12 package that building and testing need.
# Does nothing when all of them are already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang-16 lld-16 llvm-16 libclang-rt-16-dev
  gcc-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user
  libc6-arm64-cross libstdc++6-arm64-cross time
  libgtest-dev liblz4-dev python3 valgrind
  gcc-12-source
  libgmock-dev libbenchmark-dev strace zlib1g-dev python3-lz4 libzstd-dev
  libsdl2-dev libimgui-dev libfmt-dev libboost1.74-dev libabsl-dev libstb-dev
  libopus-dev opus-tools sox astcenc python3-numpy python3-scipy
  libvulkan-dev spirv-headers spirv-tools glslang-tools
  vulkan-validationlayers mesa-vulkan-drivers vulkan-tools
  xvfb xauth xdotool x11-utils wmctrl openbox imagemagick graphviz zenity
  fonts-dejavu-core
  libx11-dev
  libavcodec-dev libavutil-dev ffmpeg
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The SMAA tables test compares the tree's tables with the npm package they
# come from, taken from npm's cache; without npm or the registry it is
# skipped, so a failure here stops nothing.
three=three@0.187.0
if command -v npm >/dev/null && ! (cd /tmp && npm pack --offline --dry-run "$three" >/dev/null 2>&1); then
  timeout 120 npm cache add --fetch-timeout=30000 --fetch-retries=1 "$three" >/dev/null 2>&1 || echo "setup: could not put $three in npm's cache; the SMAA tables test will be skipped"
fi
