#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need, unless they are
# all installed already. Installing needs root; without root it lists what is missing.
set -euo pipefail

packages=(
    make cmake ninja-build g++ pkg-config ccache
    juce-modules-source juce-tools          # JUCE 7.0.5 and all its build dependencies
    libfftw3-dev                            # the stretchers' FFT
    googletest libgtest-dev libbenchmark-dev
    librubberband-dev                       # comparison in the stretcher benchmark only
    libclang-rt-14-dev                      # sanitizer runtimes
    xvfb xauth                              # the Standalone smoke test
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: these Debian 12 packages are missing: ${missing[*]}" >&2
    echo "install-deps: run 'make deps' (or scripts/install-deps.sh) as root, or install them yourself:" >&2
    echo "    sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
