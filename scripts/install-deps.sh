#!/usr/bin/env bash
# Installs the Debian packages the program and its tests need.
# Usage: scripts/install-deps.sh [--tests]
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

BUILD_PKGS=(
  cmake ninja-build g++ pkg-config ccache git lld
  qt6-base-dev qt6-base-dev-tools libqt6svg6-dev qt6-tools-dev-tools qt6-image-formats-plugins qt6-serialport-dev
  qt6-declarative-dev
  libgl-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  libcurl4-openssl-dev libssl-dev zlib1g-dev libzip-dev libarchive-dev
  7zip
  libengine-gost-openssl
  libxml2-dev libpcre2-dev libmicrohttpd-dev libzint-dev libfreexl-dev
  libxlsxwriter-dev libsqlite3-dev
  nlohmann-json3-dev
  qt6-webengine-dev
  fonts-dejavu-core
  qt6-translations-l10n
  qt6-multimedia-dev gstreamer1.0-plugins-good
  libqscintilla2-qt6-dev
  libwmf-dev libuemf-dev
)
TEST_PKGS=(
  libgtest-dev libgmock-dev
  python3 xvfb xauth openbox xdotool
  python3-pyftpdlib libxml2-utils python3-xmlschema openssl
  gostsum
  python3-aiosmtpd swaks libnet-ssleay-perl libio-socket-ssl-perl libauthen-sasl-perl libdigest-hmac-perl
  fpc
  firebird3.0-server
  python3-dbfread python3-dbf python3-num2words python3-openpyxl python3-xlwt python3-xlrd
  pxlib1 pxlib-dev
  clang libclang-rt-14-dev
  mingw-w64-common zint dmtx-utils
  imagemagick
  gcab
  iso-codes
  wrk apache2-utils
  poppler-utils qpdf zbar-tools cups printer-driver-cups-pdf
  sox
  python3-stdnum
  python3-pil
  python3-openpyxl cabextract
  nginx-light p7zip-full
  python3-dateutil
  curl
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-base-drivers
)

PKGS=("${BUILD_PKGS[@]}")
if [ "${1:-}" = "--tests" ]; then PKGS+=("${TEST_PKGS[@]}"); fi

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # The server package asks questions and starts a service: keep it quiet and
  # let the test script decide when and where it runs.
  echo "firebird3.0-server shared/firebird/enabled boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
