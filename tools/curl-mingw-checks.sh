#!/usr/bin/env bash
# Writes tools/curl-mingw-checks.cmake from a libcurl build folder that
# tools/bootstrap.sh configured without it (it says so in its curl log when
# the file's key does not match the compilers or the curl version):
#   tools/curl-mingw-checks.sh $HOME/.cache/quillorane/work/build/curl 7.88.1
set -euo pipefail
build=${1:?usage: curl-mingw-checks.sh <configured curl build folder> <curl upstream version>}
version=${2:?}
here=$(cd "$(dirname "$0")" && pwd)
cache=$build/CMakeCache.txt
[[ -f $cache ]] || { echo "no CMakeCache.txt in $build" >&2; exit 1; }
key="curl=$version gcc=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)"
key+=" mingw-w64-x86-64-dev=$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)"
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
