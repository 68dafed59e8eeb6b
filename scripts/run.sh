#!/usr/bin/env bash
# Installs, builds and starts the program from ./build with the supplied "Law.mdb" beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/zelvora
