#!/usr/bin/env bash
# Builds the browser page into build-web/site/: the drill compiled to
# WebAssembly, the page's files, its icons, manifest and service worker.
# Installs what the build needs first (clang for WebAssembly with its C and
# C++ libraries, binaryen, esbuild, Node.js); the site takes nothing from
# npm.
#
#   bash web/build-site.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/setup.sh" web
# The site is made anew, so that nothing of an earlier build stays in it.
rm -rf "$root/build-web/site"
# A site build runs no tests, whatever an earlier configuration asked for.
cmake -S "$root" -B "$root/build-web" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/wasm32-wasi.cmake" -DDRILL_WEB_TESTS=OFF
cmake --build "$root/build-web" --parallel "$(nproc)"

# Whatever a tool said, an empty file is no site.
empty=$(find "$root/build-web/site" -type f -empty -printf '%P ')
if [[ -n "$empty" ]]; then
  echo "The site is not ready: empty in build-web/site/: $empty" >&2
  exit 1
fi
echo "The site is ready in build-web/site/:"
(cd "$root/build-web/site" && find . -type f -printf '  %P (%s bytes)\n' | sort)
