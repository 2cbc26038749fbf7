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
sh "$(dirname "$config")/make_code_signers.sh" "$openssl" "$config"
cp "$program" unsigned.exe
"$osslsigncode" sign -certs signer-chain.pem -key signer.key -h sha256 -n "Tarnwick Test" -in unsigned.exe \
  -out signed.exe >/dev/null
"$osslsigncode" sign -certs other-chain.pem -key other.key -h sha256 -n "Tarnwick Test" -in unsigned.exe \
  -out other.exe >/dev/null
rm -f ./*.key ./*.csr
