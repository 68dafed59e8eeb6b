#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Zelvora need. When every one
# of them is installed already it does nothing: no apt-get, no root.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-webengine-dev libqt6opengl6-dev libqt6sql6-sqlite qt6-translations-l10n
  qt6-image-formats-plugins
  libgl-dev
  libreoffice-writer-nogui libreoffice-calc-nogui
  fonts-noto-cjk
  libhyperscan-dev libuchardet-dev libpoppler-cpp-dev libsqlite3-dev libicu-dev
  tesseract-ocr tesseract-ocr-chi-sim tesseract-ocr-eng libtesseract-dev libleptonica-dev libqpdf-dev
  librsvg2-bin desktop-file-utils dpkg-dev
  xvfb xauth sqlite3 poppler-utils
  postgresql-15 libqt6sql6-psql libpq-dev openssl
)
missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ] && [ "${1:-}" != "--update" ]; then exit 0; fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${PACKAGES[@]}"
