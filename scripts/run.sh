#!/usr/bin/env bash
# Installs what is missing, builds the program and its tools and starts it from the build. The
# build's program keeps its library in the user's data folder (~/.local/share/Zelvora/), where no
# build or clean reaches it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh zelvora
exec build/bin/zelvora
