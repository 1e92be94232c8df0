#!/bin/sh
# Wine's 64-bit loader, as the rig, `make run` and the benches start every
# Windows program: without address-space randomization, which what it starts
# keeps.
#
# Debian's wine64 comes without Wine's preloader, which would keep the low
# addresses free before anything else is mapped. The kernel then puts the C
# heap of every Wine process at a random place up to 1 GiB above the loader's
# image (0x7d000000). About one start in 8,000 it lands on 0x7ffe0000, where
# Wine must map the shared user data: the new process dies before any of the
# program's code runs ("failed to map the shared user data: c0000018"), and its
# parent's CreateProcess fails with ERROR_INTERNAL_ERROR. Without randomization
# the heap starts right after the loader's image, below that address.
wine64=/usr/lib/wine/wine64
read -r personality </proc/self/personality 2>/dev/null || personality=0
# ADDR_NO_RANDOMIZE, kept from the process that started this one.
if [ $((0x$personality & 0x40000)) -ne 0 ]; then exec "$wine64" "$@"; fi
# A container's system call filter may refuse the personality: Wine then runs
# as it would without this script, rather than not at all.
if ! setarch -R true 2>/dev/null; then
  echo "wine64.sh: this machine refuses unrandomized addresses; Wine runs with them randomized" >&2
  exec "$wine64" "$@"
fi
exec setarch -R "$wine64" "$@"
