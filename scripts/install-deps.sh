#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Zelvora need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config \
  qt6-base-dev qt6-webengine-dev libqt6opengl6-dev libqt6sql6-sqlite qt6-translations-l10n \
  libgl-dev \
  libreoffice-writer-nogui libreoffice-calc-nogui \
  fonts-noto-cjk \
  libhyperscan-dev libuchardet-dev libpoppler-cpp-dev \
  xvfb xauth sqlite3 \
  postgresql-15 libqt6sql6-psql libpq-dev
