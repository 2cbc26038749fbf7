#!/bin/sh
# sign_fixtures.sh OPENSSL OSSLSIGNCODE CONFIG PROGRAM FOLDER
# A root, a pinned and an unpinned code-signing certificate (RSA), and the
# program signed by each: signed.exe (pinned signer), other.exe (unpinned)
# and unsigned.exe. CONFIG holds the certificates' openssl profiles.
set -eu
openssl="$1"
osslsigncode="$2"
config="$3"
program="$4"
out="$5"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
"$openssl" req -x509 -new -newkey rsa:2048 -nodes -keyout root.key -config "$config" -extensions root \
  -sha256 -days 30 -subj "/O=Tarnwick Test/CN=Tarnwick Test Root" -out root.pem 2>/dev/null
for who in signer other; do
  "$openssl" req -new -newkey rsa:2048 -nodes -keyout "$who.key" -config "$config" \
    -subj "/O=Tarnwick Test/CN=Tarnwick Test $who" -out "$who.csr" 2>/dev/null
  "$openssl" x509 -req -in "$who.csr" -CA root.pem -CAkey root.key -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" \
    -sha256 -days 30 -extfile "$config" -extensions signer -out "$who.pem" 2>/dev/null
  cat "$who.pem" root.pem >"$who-chain.pem"
done
cp "$program" unsigned.exe
"$osslsigncode" sign -certs signer-chain.pem -key signer.key -h sha256 -n "Tarnwick Test" -in unsigned.exe \
  -out signed.exe >/dev/null
"$osslsigncode" sign -certs other-chain.pem -key other.key -h sha256 -n "Tarnwick Test" -in unsigned.exe \
  -out other.exe >/dev/null
rm -f ./*.key ./*.csr
