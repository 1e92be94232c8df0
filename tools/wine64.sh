#!/bin/sh
# Wine's 64-bit loader, as every Wine start of this project runs it: without
# address-space randomization, which what it starts keeps.
#
# Debian's wine64 comes without Wine's preloader, which would keep the low
# addresses free before anything else is mapped. The kernel then puts the C
# heap of every Wine process at a random place up to 1 GiB above the loader's
# image (0x7d000000). About one start in 8,000 it lands on 0x7ffe0000, where
# Wine must map the shared user data: the new process dies before any of the
# program's code runs ("failed to map the shared user data: c0000018"), and its
# parent's CreateProcess fails with ERROR_INTERNAL_ERROR. Without randomization
# the heap starts right after the loader's image, below that address.
exec setarch -R /usr/lib/wine/wine64 "$@"
