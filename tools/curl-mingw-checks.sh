#!/usr/bin/env bash
# Writes tools/curl-mingw-checks.cmake from a libcurl build folder that
# tools/bootstrap.sh configured without it. The bootstrap's curl log prints
# the whole command, with the key it computes for its curl and compilers,
# when the file's key does not match them:
#   tools/curl-mingw-checks.sh <curl build folder> "curl=... gcc=... mingw-w64-x86-64-dev=..."
set -euo pipefail
build=${1:?usage: curl-mingw-checks.sh <configured curl build folder> <key printed in the bootstrap curl log>}
key=${2:?}
here=$(cd "$(dirname "$0")" && pwd)
cache=$build/CMakeCache.txt
[[ -f $cache ]] || { echo "no CMakeCache.txt in $build" >&2; exit 1; }
{
  echo "# libcurl's configure checks as they came out for Debian's mingw-w64 compilers"
  echo "# (written by tools/curl-mingw-checks.sh). tools/bootstrap.sh hands them to"
  echo "# the configure of the curl version and compilers of the key below, which"
  echo "# then runs only the checks missing here: each of its 150 checks is a CMake"
  echo "# project of its own built and linked, 300 s of the bootstrap's two cores."
  echo "# key: $key"
  grep -E '^(HAVE_[A-Za-z0-9_]+|SIZEOF_[A-Za-z0-9_]+|USE_WINCRYPT|CMAKE_HAVE_LIBC_PTHREAD):INTERNAL=' "$cache" |
    sed -E 's/^([A-Za-z0-9_]+):INTERNAL=(.*)$/set(\1 "\2" CACHE INTERNAL "")/'
} >"$here/curl-mingw-checks.cmake"
echo "wrote $here/curl-mingw-checks.cmake"
