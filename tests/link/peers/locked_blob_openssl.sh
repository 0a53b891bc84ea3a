#!/usr/bin/env bash
# A Windows-side peer of the locked blob built only from the openssl command-line tool:
#   "QLTW1" | salt (16) | IV (16) | AES-256-CBC/PKCS#7 ciphertext | HMAC-SHA256 tag (32) over all before it
# Keys come from the password and the blob's salt: PBKDF2-HMAC-SHA256, 600000 iterations, 64 bytes,
# encryption key first, then the MAC key.
#
#   locked_blob_openssl.sh open PASSWORD BLOB OUT    exits 1 (and writes nothing) when the blob is refused
#   locked_blob_openssl.sh seal PASSWORD SALT_HEX IN BLOB
set -euo pipefail

derive() { # password salt_hex -> 128 hex digits
    openssl kdf -keylen 64 -kdfopt digest:SHA256 -kdfopt "pass:$1" -kdfopt "hexsalt:$2" \
        -kdfopt iter:600000 PBKDF2 | tr -d ':\n' | tr 'A-F' 'a-f'
}
hexof() { od -An -v -tx1 | tr -d ' \n'; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case "$1" in
open)
    password=$2 blob=$3 out=$4
    size=$(stat -c %s "$blob")
    [ "$size" -ge 70 ] || { echo "too short" >&2; exit 1; }
    [ "$(head -c 5 "$blob")" = "QLTW1" ] || { echo "bad magic" >&2; exit 1; }
    salt=$(tail -c +6 "$blob" | head -c 16 | hexof)
    iv=$(tail -c +22 "$blob" | head -c 16 | hexof)
    keys=$(derive "$password" "$salt")
    head -c $((size - 32)) "$blob" > "$work/body"
    tail -c 32 "$blob" | hexof > "$work/tag"
    tail -c +38 "$work/body" > "$work/ciphertext"
    openssl dgst -sha256 -mac HMAC -macopt "hexkey:${keys:64:64}" -binary "$work/body" | hexof > "$work/expected"
    cmp -s "$work/tag" "$work/expected" || { echo "bad tag" >&2; exit 1; }
    openssl enc -d -aes-256-cbc -K "${keys:0:64}" -iv "$iv" -in "$work/ciphertext" -out "$work/plain"
    mv "$work/plain" "$out"
    ;;
seal)
    password=$2 salt=$3 in=$4 blob=$5
    keys=$(derive "$password" "$salt")
    iv=$(openssl rand -hex 16)
    printf 'QLTW1' > "$work/body"
    printf "$(printf '%s%s' "$salt" "$iv" | sed 's/../\\x&/g')" >> "$work/body"
    openssl enc -aes-256-cbc -K "${keys:0:64}" -iv "$iv" -in "$in" >> "$work/body"
    openssl dgst -sha256 -mac HMAC -macopt "hexkey:${keys:64:64}" -binary "$work/body" > "$work/tag"
    cat "$work/body" "$work/tag" > "$blob"
    ;;
*)
    echo "usage: $0 open|seal ..." >&2
    exit 2
    ;;
esac
