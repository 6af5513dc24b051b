#!/usr/bin/env bash
# Builds kelvo-setup.exe on a Debian machine and starts it under Wine (the
# setup window; pass a switch such as --version to run it headless instead).
set -euo pipefail
cd "$(dirname "$0")"
. ./cmake/deps.sh
kelvo_install_deps build

cmake -S . -B BUILD -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKELVO_TESTS=OFF
cmake --build BUILD -j "$(nproc)"
ls -l BUILD/kelvo-setup.exe
# Wine cannot make a window without an X display (an SSH session, say).
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ]; then
    echo "build.sh: the setup window needs a display; without one run a switch (./build.sh --install, --uninstall, --version or --path) or use a virtual display: xvfb-run ./build.sh" >&2
    exit 1
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec wine BUILD/kelvo-setup.exe "$@"
