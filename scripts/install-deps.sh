#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing VelDiag need.
# Safe to run again: it asks apt only for what is missing.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config
  libcli11-dev libfmt-dev nlohmann-json3-dev
  liblnk-dev libbfio-dev  # Windows shortcuts (.lnk); liblnk.h includes libbfio.h
  libfontconfig-dev libfreetype-dev  # text measurement in the host's fonts
  libzip-dev libssl-dev  # the diagnostic package's zip and its SHA-256
  libcurl4-openssl-dev  # FTP and HTTP transfers of the upload
  qt6-base-dev libgl-dev  # the window (Qt 6 Widgets)
  fonts-liberation2  # the window's Arial (a metric-compatible substitute)
  xvfb xauth  # the window's screenshots on a machine with no screen (xvfb-run)
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # the format check of scripts/check-format.sh
  clang-format
  # independent DBF readers and writers the tests compare against
  python3 python3-dbf python3-dbfread pgdbf
  # file attributes in the folder-access tests
  attr e2fsprogs
  file binutils icoutils python3-pefile  # independent PE readers for the sample's executables
  liblnk-utils  # lnkinfo, the independent reader of the sample's shortcuts
  fontconfig python3-fonttools  # independent readers of the sample's TrueType font (fc-query)
  fonts-dejavu-core  # a font the host substitutes for a family that is not installed
  unzip zip  # independent zip reader (unzip -t) and the package benchmark's yardstick (zip -j)
  python3-pyftpdlib php-cli  # the FTP and web servers the upload tests start on loopback
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
