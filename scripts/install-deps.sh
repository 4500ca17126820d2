#!/usr/bin/env bash
# Installs the Debian packages that building and testing cutmon needs, only
# those that are missing. Uses sudo when not run as root.
#   install-deps.sh --example   what building the `cutmon` command needs
#   install-deps.sh             that and the libraries of the tests and benchmarks
#   install-deps.sh --all       everything scripts/test-all.sh runs
set -euo pipefail

case "${1:-}" in
  --example | --all | "") ;;
  *)
    echo "usage: $0 [--example | --all]" >&2
    exit 2
    ;;
esac

packages=(cmake g++ make)
if [ "${1:-}" != "--example" ]; then
  packages+=(googletest libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev zlib1g-dev)
fi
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
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    cat >&2 <<EOF
$0: these packages are missing: ${missing[*]}
Installing them needs root, and this is not root and has no sudo. Either run
this script as root (for instance: su -c 'bash $0 ${1:-}'), or install them
yourself as root and run it again:
  apt-get update && apt-get install --no-install-recommends ${missing[*]}
EOF
    exit 1
  fi
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
