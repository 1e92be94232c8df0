#!/usr/bin/env bash
# Makes the component archives of the engine tests with 7zz, into the HTTP
# rig's folder where nginx and the fault server serve them.
#   make-archives.sh WWW SETUP_EXE WORK FOREIGN_SETUP_EXE UNSIGNED_SETUP_EXE BOX_SETUP_EXE NAMELESS_SETUP_EXE
#                    OLD_SETUP_EXE
# SETUP_EXE is signed by the installer's signer, FOREIGN_SETUP_EXE by another
# one, UNSIGNED_SETUP_EXE not at all. SETUP_EXE states the client's kind
# (ProductName "QuilloraneEmulator"), BOX_SETUP_EXE the engine's box
# ("QuilloraneBox"), NAMELESS_SETUP_EXE none; OLD_SETUP_EXE is an older build
# of SETUP_EXE (2.0.0.0). The last three are signed by the installer's signer.
# engine-test-client.7z        QuilloraneLauncher.exe, Uninstall.exe, resources/icon/apk.ico, Setup.exe
# engine-test-engine.7z        Setup.exe (the box's)
# engine-test-nameless.7z      the client whose Setup.exe states no kind
# engine-test-box-in-client.7z the client whose Setup.exe is the box's
# engine-test-old-beside.7z    the client with the old signed build beside its setup, as bin/helper.dll
# engine-test-no-uninstall.7z  the client without Uninstall.exe
# engine-test-setup-fails.7z   the client whose Setup.exe exits with 7
# engine-test-engine-fails.7z  the engine whose Setup.exe (the box's) exits with 7
# engine-test-big.7z           the client with 2 MiB of random bytes, stored (for slow downloads)
# engine-test-zeros.7z         the client with 160 MiB of zeros: about 180 times its size unpacked
# engine-test-unsigned.7z      the client whose Setup.exe carries no signature
# engine-test-foreign.7z       the client whose Setup.exe another signer signed
# engine-test-altered.7z       the client whose signed Setup.exe had a byte changed after signing
# engine-test-beside-crypt32.7z  the client with the signed Setup.exe and an unsigned CRYPT32.dll beside it
# engine-test-mz-data.7z       the client with an unsigned "MZ" file named data.bin, two folders down
# The launcher and uninstaller stand-ins are plain text, and no random payload
# starts with "MZ": the only program images are the ones named above.
set -euo pipefail
www=$1 setup=$2 work=$3 foreign=$4 unsigned=$5 box=$6 nameless=$7 old=$8
rm -rf "$work"
mkdir -p "$work" "$www"

client() {  # folder, with Uninstall.exe (1/0)
  mkdir -p "$1/resources/icon"
  printf 'launcher stand-in' > "$1/QuilloraneLauncher.exe"
  [ "$2" = 1 ] && printf 'uninstaller stand-in' > "$1/Uninstall.exe"
  printf 'icon' > "$1/resources/icon/apk.ico"
  cp "$setup" "$1/Setup.exe"
}

pack() {  # name, folder, extra 7zz options
  local name=$1 folder=$2
  shift 2
  rm -f "$www/$name.7z"
  (cd "$folder" && 7zz a -bd -y "$@" "$www/$name.7z.part" . > /dev/null)
  mv "$www/$name.7z.part" "$www/$name.7z"
}

client "$work/client" 1 && pack engine-test-client "$work/client"
mkdir -p "$work/engine" && cp "$box" "$work/engine/Setup.exe" && pack engine-test-engine "$work/engine"
client "$work/no-uninstall" 0 && pack engine-test-no-uninstall "$work/no-uninstall"
client "$work/setup-fails" 1 && printf '7' > "$work/setup-fails/exit_code.txt" && pack engine-test-setup-fails "$work/setup-fails"
mkdir -p "$work/engine-fails" && cp "$box" "$work/engine-fails/Setup.exe" && printf '7' > "$work/engine-fails/exit_code.txt" &&
  pack engine-test-engine-fails "$work/engine-fails"
random_payload() {  # file, size: random bytes after a start that is no program's
  { printf 'payload\n'; head -c $(($2 - 8)) /dev/urandom; } > "$1"
}
client "$work/big" 1 && random_payload "$work/big/payload.bin" 2097152 && pack engine-test-big "$work/big" -mx0
client "$work/zeros" 1 && head -c $((160 << 20)) /dev/zero > "$work/zeros/payload.bin" && pack engine-test-zeros "$work/zeros"
rm -rf "$work/zeros"

# A setup that runs, if it is ever run: the byte changed is in the DOS stub's
# text, which the signature's hash covers.
setup_with() {  # name, setup
  client "$work/$1" 1 && cp "$2" "$work/$1/Setup.exe" && pack "engine-test-$1" "$work/$1"
}
setup_with unsigned "$unsigned"
setup_with foreign "$foreign"
cp "$setup" "$work/altered-setup.exe"
at=$(grep -abo 'DOS mode' "$work/altered-setup.exe" | head -1 | cut -d: -f1)
printf 'd' | dd of="$work/altered-setup.exe" bs=1 seek="$at" conv=notrunc status=none
cmp -s "$setup" "$work/altered-setup.exe" && { echo "no byte changed" >&2; exit 1; }
setup_with altered "$work/altered-setup.exe"

# Unsigned images beside the signed setup: a library the loader takes from
# the setup's own folder first, and an image under a name of no program.
client "$work/beside-crypt32" 1 && cp "$unsigned" "$work/beside-crypt32/CRYPT32.dll"
pack engine-test-beside-crypt32 "$work/beside-crypt32"
client "$work/mz-data" 1 && mkdir -p "$work/mz-data/resources/data"
printf 'MZ\x90\x00 no program of ours' > "$work/mz-data/resources/data/data.bin"
pack engine-test-mz-data "$work/mz-data"

# Signed setups that state no kind, or another kind than the client's, and
# an older signed image of the same signer beside a current setup.
setup_with nameless "$nameless"
setup_with box-in-client "$box"
client "$work/old-beside" 1 && mkdir -p "$work/old-beside/bin" && cp "$old" "$work/old-beside/bin/helper.dll"
pack engine-test-old-beside "$work/old-beside"
