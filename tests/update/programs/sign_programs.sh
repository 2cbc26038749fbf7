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
"$openssl" req -x509 -new -newkey rsa:2048 -nodes -keyout root.key -config "$config" -extensions root \
  -sha256 -days 30 -subj "/O=Tarnwick Test/CN=Tarnwick Test Root" -out root.pem 2>/dev/null
for who in signer other; do
  "$openssl" req -new -newkey rsa:2048 -nodes -keyout "$who.key" -config "$config" \
    -subj "/O=Tarnwick Test/CN=Tarnwick Test $who" -out "$who.csr" 2>/dev/null
  "$openssl" x509 -req -in "$who.csr" -CA root.pem -CAkey root.key \
    -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" \
    -sha256 -days 30 -extfile "$config" -extensions signer -out "$who.pem" 2>/dev/null
  cat "$who.pem" root.pem >"$who-chain.pem"
done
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
