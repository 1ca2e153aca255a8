#!/usr/bin/env bash
# Makes the test certificate authority and the stand-in's server certificate under .cache/test-ca/ when they are
# missing (or the server certificate is about to run out). Test builds and browser tests trust ca.crt; the keys never
# leave .cache/, which git ignores.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=.cache/test-ca
mkdir -p "$dir"
chmod 755 "$dir"
umask 077

if [ ! -s "$dir/ca.key" ] || [ ! -s "$dir/ca.crt" ]; then
  rm -f "$dir/server.crt" "$dir/server.key"
  openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -days 3650 \
    -keyout "$dir/ca.key" -out "$dir/ca.crt" -subj "/CN=Varkolin Test CA" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
fi

# Renew the server certificate a week before it expires.
if [ ! -s "$dir/server.key" ] || [ ! -s "$dir/server.crt" ] \
  || ! openssl x509 -checkend 604800 -noout -in "$dir/server.crt" >/dev/null 2>&1; then
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 \
    -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=localhost" 2>/dev/null
  ext=$(mktemp)
  trap 'rm -f "$ext"' EXIT
  cat >"$ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial -sha256 \
    -days 365 -extfile "$ext" -out "$dir/server.crt" 2>/dev/null
  rm -f "$dir/server.csr"
fi
chmod 644 "$dir/ca.crt" "$dir/server.crt"
