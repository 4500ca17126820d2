#!/usr/bin/env bash
# Installs the Debian packages that building and testing cutmon needs, only
# those that are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake g++ make
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libexpat1-dev zlib1g-dev
)
if [ "${1:-}" = "--all" ]; then
  # The Windows cross build and the Wine that runs its tests.
  # Chromium renders a preview in the browser test.
  packages+=(g++-mingw-w64-x86-64-win32 wine64 wine chromium ${CUTMON_EXTRA_PACKAGES:-})
  # clang 14 and its libFuzzer runtime (libclang_rt.fuzzer) for the fuzz targets.
  packages+=(clang-14 libclang-rt-14-dev)
  # A private cupsd and its clients for the CUPS backend's end-to-end test.
  packages+=(cups-daemon cups-client curl xxd)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
