#!/bin/sh
# Signs a program file for the workstations' update from the database's file
# catalogue ("exe\") or the shop's shared folder: writes beside it
# <file>.ver (its name, version and SHA-256) and <file>.ver.sig (that text
# signed with the private key). Put all three in the catalogue or the folder.
#   scripts/sign-program-file.sh private-key.pem file version
# The version is digits separated by dots; a workstation takes the file only
# when it is newer than the one it has. The key is RSA or EC (openssl dgst).
set -eu
if [ $# -ne 3 ]; then
    echo "usage: $0 private-key.pem file version" >&2
    exit 2
fi
key=$1 file=$2 version=$3
case $version in
    '' | .* | *. | *..* | *[!0-9.]*)
        echo "$0: the version is digits separated by dots: $version" >&2
        exit 2 ;;
esac
name=$(basename "$file")
hash=$(sha256sum "$file" | cut -d' ' -f1)
printf 'name=%s\nversion=%s\nsha256=%s\n' "$name" "$version" "$hash" >"$file.ver"
openssl dgst -sha256 -sign "$key" -out "$file.ver.sig" "$file.ver"
