#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need. Needs root.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config ccache
    juce-modules-source juce-tools          # JUCE 7.0.5 and all its build dependencies
    libfftw3-dev                            # the stretchers' FFT
    googletest libgtest-dev libbenchmark-dev
    librubberband-dev                       # comparison in the stretcher benchmark only
    libclang-rt-14-dev                      # sanitizer runtimes
    xvfb xauth                              # the Standalone smoke test
)

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: needs root to install: ${packages[*]}" >&2
    echo "install-deps: run it as root (or with sudo), or install those packages yourself." >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
