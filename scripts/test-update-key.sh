#!/usr/bin/env bash
# Makes the minisign key pair that signs the stand-in's update packages, under .cache/test-minisign/, when missing.
# Test builds of the client take minisign.pub as their update key; the secret key never leaves .cache/.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=.cache/test-minisign
mkdir -p "$dir"
chmod 755 "$dir"
if [ ! -s "$dir/minisign.key" ] || [ ! -s "$dir/minisign.pub" ]; then
  rm -f "$dir/minisign.key" "$dir/minisign.pub"
  minisign -G -W -p "$dir/minisign.pub" -s "$dir/minisign.key" >/dev/null
  chmod 600 "$dir/minisign.key"
fi
