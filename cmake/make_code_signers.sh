#!/bin/sh
# make_code_signers.sh OPENSSL CONFIG
# In the current folder: a code-signing root (root.pem) and two program-file
# signers it certifies, RSA (wine refuses every ECDSA signature): signer and
# other, each as NAME.key, NAME.pem and NAME-chain.pem (the signer's
# certificate, then the root's). CONFIG holds the certificates' openssl
# profiles (code_signing.cnf beside this script).
set -eu
openssl="$1"
config="$2"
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
rm -f ./*.csr
