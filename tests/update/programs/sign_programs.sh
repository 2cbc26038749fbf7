#!/bin/sh
# sign_programs.sh OPENSSL OSSLSIGNCODE CONFIG FOLDER NAME=PROGRAM...
# A root and two code-signing certificates (RSA) made for this build
# folder: FOLDER/NAME.exe is PROGRAM signed by the pinned one, and
# FOLDER/unpinned-NAME.exe the same signed by the other; FOLDER/signer.pem
# is the pinned certificate. CONFIG holds the certificates' openssl
# profiles.
set -eu
openssl="$1"
osslsigncode="$2"
config="$3"
out="$4"
shift 4
rm -rf "$out"
mkdir -p "$out"
cd "$out"
sh "$(dirname "$config")/make_code_signers.sh" "$openssl" "$config"
for entry in "$@"; do
  name="${entry%%=*}"
  program="${entry#*=}"
  "$osslsigncode" sign -certs signer-chain.pem -key signer.key -h sha256 -n "Tarnwick Test" -in "$program" \
    -out "$name.exe" >/dev/null
  "$osslsigncode" sign -certs other-chain.pem -key other.key -h sha256 -n "Tarnwick Test" -in "$program" \
    -out "unpinned-$name.exe" >/dev/null
done
rm -f ./*.key ./*.csr
touch stamp
