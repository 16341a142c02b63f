#!/bin/sh
# The signed programs of the signature tests and the readings benchmark,
# written into OUT_DIR from PROGRAM (a Windows executable):
#   signed_hog.exe      signed with osslsigncode (SHA-256 file hash) under a
#                       self-made certificate that is itself signed with
#                       SHA-1: Wine 8 wrongly trusts such a certificate signed
#                       with SHA-256, but rejects this one as an untrusted root
#   altered_hog.exe     signed_hog.exe with one byte of its DOS stub changed
#   unsigned_hog.exe    PROGRAM as it is
#   big_signed_hog.exe  PROGRAM padded to 65 MiB, then signed: past the
#                       largest file whose hash is checked
#   slow_signed_hog.exe PROGRAM padded to 63 MiB, then signed: the largest
#                       whose hash is checked, which takes longer than a
#                       scan waits
# With --bench, also signed copies padded to 60 MiB and to 100 MiB.
# The key is made afresh each time and deleted at the end.
#
#   sign_programs.sh [--bench] PROGRAM OUT_DIR
set -eu

bench=no
if [ "$1" = "--bench" ]; then
    bench=yes
    shift
fi
program=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -sha1 -nodes -days 30 \
    -subj "/CN=Mirovane Test Signer/O=Mirovane" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

# sign IN OUT: written under a temporary name first, so that a test never
# finds half a file.
sign() {
    osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 \
        -n "Signed Hog" -in "$1" -out "$work/signed.tmp" >/dev/null
    mv -f "$work/signed.tmp" "$2"
}

# padded SIZE: PROGRAM with zeros after its last section, SIZE bytes in all.
padded() {
    cp "$program" "$work/padded.exe"
    truncate -s "$1" "$work/padded.exe"
    echo "$work/padded.exe"
}

sign "$program" "$out/signed_hog.exe"
cp "$out/signed_hog.exe" "$work/altered.exe"
# "This program cannot be run in DOS mode" starts at 0x4E; its "T" becomes "t".
printf 't' | dd of="$work/altered.exe" bs=1 seek=78 conv=notrunc 2>/dev/null
mv -f "$work/altered.exe" "$out/altered_hog.exe"
cp "$program" "$work/unsigned.exe"
mv -f "$work/unsigned.exe" "$out/unsigned_hog.exe"
sign "$(padded 65M)" "$out/big_signed_hog.exe"
sign "$(padded 63M)" "$out/slow_signed_hog.exe"
if [ "$bench" = yes ]; then
    sign "$(padded 60M)" "$out/signed_60_mib.exe"
    sign "$(padded 100M)" "$out/signed_100_mib.exe"
fi
