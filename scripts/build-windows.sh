#!/usr/bin/env bash
# Builds veldiag.exe for 64-bit Windows on this Debian machine and packs it for a technician:
#
#   scripts/build-windows.sh [extra cmake options for the VelDiag build...]
#
# 1. installs what is missing (Debian's mingw-w64 POSIX-thread compilers, Wine, dpkg-dev, ...);
# 2. adds a deb-src entry beside the Debian one when apt has none, and fetches the sources of
#    zlib, libzip and curl with `apt-get source` (unpacked once under build/win-deps/src);
# 3. cross-builds them as static libraries into build/win-deps/prefix (zlib; libzip with deflate
#    through zlib and no other compression or crypto; libcurl with Schannel for TLS, HTTP and
#    FTP) and copies the header-only libraries (fmt, nlohmann, CLI11) from /usr/include beside
#    them;
# 4. configures and builds VelDiag in build/win (Release, no window, the Windows tests), through
#    cmake/mingw-w64-x86_64.cmake;
# 5. checks that veldiag.exe imports only Windows' own DLLs, and packs build/win/veldiag-windows.zip
#    (veldiag.exe, veldiag.ini, README-windows.txt).
#
# A second run skips what is done: a dependency is built again only when its source version or
# its options changed, and the VelDiag build is incremental. VELDIAG_JOBS sets the parallel jobs (default: the
# machine's cores). The Windows tests then run under Wine with `ctest --test-dir build/win`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$root/build/win-deps"
sources="$deps/src"
prefix="$deps/prefix"
build="$root/build/win"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
triple=x86_64-w64-mingw32
jobs="${VELDIAG_JOBS:-$(nproc)}"

started=$SECONDS
# shellcheck source=stages.sh
source "$root/scripts/stages.sh"
fail() {
  echo "build-windows: $*" >&2
  exit 1
}
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ---- 1. Packages ------------------------------------------------------------------------------
stage "packages"
packages=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev
  wine64  # runs the Windows tests (CTest's emulator)
  dpkg-dev  # apt-get source unpacks with dpkg-source
  cmake ninja-build make
  googletest  # the Windows tests' GoogleTest, built from its sources
  libfmt-dev nlohmann-json3-dev libcli11-dev  # header-only libraries copied into the prefix
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "    installing: ${missing[*]}" >&2
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# ---- 2. Sources -------------------------------------------------------------------------------
# The Debian stanzas (deb822 .sources files) and lines (one-line .list files) of apt's lists, as
# deb-src: the same URIs, suites and components.
deb_src_stanzas() {
  awk '
    function flush() {
      if (n > 0 && isdeb && isdebian) {
        if (printed++) print ""
        for (i = 1; i <= n; i++) print lines[i]
      }
      n = 0; isdeb = 0; isdebian = 0
    }
    /^[[:space:]]*$/ { flush(); next }
    /^[[:space:]]*#/ { next }
    {
      line = $0
      if (tolower($1) == "types:") {
        for (i = 2; i <= NF; i++) if ($i == "deb") isdeb = 1
        line = "Types: deb-src"
      }
      if (tolower($1) == "uris:") {
        for (i = 2; i <= NF; i++) if ($i ~ /\/debian(-security)?\/?$/) isdebian = 1
      }
      lines[++n] = line
    }
    END { flush() }' "$@"
}
deb_src_lines() {
  awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\// ) { uri = $i; break }
                      if (uri ~ /\/debian(-security)?\/?$/) { $1 = "deb-src"; print } uri = "" }' "$@"
}

fetch_sources() {
  local need=()
  for name in zlib libzip curl; do
    [ -n "$(source_dir "$name")" ] || need+=("$name")
  done
  if ((${#need[@]} == 0)); then
    echo "    cached:" "$(basename "$(source_dir zlib)")" "$(basename "$(source_dir libzip)")" \
      "$(basename "$(source_dir curl)")" >&2
    return
  fi
  shopt -s nullglob
  local lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  local stanzas=(/etc/apt/sources.list.d/*.sources)
  shopt -u nullglob
  local existing=()
  for f in "${lists[@]}" "${stanzas[@]}"; do [ -f "$f" ] && existing+=("$f"); done
  if ((${#existing[@]} == 0)) ||
    ! grep -qs -E '^[[:space:]]*(Types:.*deb-src|deb-src[[:space:]])' "${existing[@]}"; then
    local text=""
    ((${#stanzas[@]})) && text="$(deb_src_stanzas "${stanzas[@]}")"
    if [ -n "$text" ]; then
      echo "    adding /etc/apt/sources.list.d/debian-src.sources (deb-src of the Debian entries)" >&2
      printf '%s\n' "$text" | as_root tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    else
      [ -f /etc/apt/sources.list ] && text="$(deb_src_lines /etc/apt/sources.list)"
      [ -n "$text" ] || fail "no Debian entry in apt's sources to take a deb-src entry from"
      echo "    adding /etc/apt/sources.list.d/debian-src.list (deb-src of the Debian entries)" >&2
      printf '%s\n' "$text" | as_root tee /etc/apt/sources.list.d/debian-src.list >/dev/null
    fi
    as_root apt-get update -qq
  elif ! apt-cache showsrc zlib >/dev/null 2>&1 || [ -z "$(apt-cache showsrc zlib 2>/dev/null)" ]; then
    as_root apt-get update -qq
  fi
  mkdir -p "$sources"
  for name in "${need[@]}"; do
    fetch_source "$name"
    [ -n "$(source_dir "$name")" ] || fail "apt-get source $name left no unpacked source tree"
  done
}
# apt-get source needs no root (as root apt warns that it downloads unsandboxed, which is fine).
# The newest version first; when a mirror cannot serve it (a security suite's pool that lags
# behind its index), the older versions the index lists, newest first.
fetch_source() {
  local name="$1" version
  local log="$deps/$name-source.log"
  (cd "$sources" && apt-get source -qq "$name") >"$log" && return
  while read -r version; do
    echo "    $name: the newest source could not be fetched; trying $version" >&2
    (cd "$sources" && apt-get source -qq "$name=$version") >"$log" && return
  done < <(apt-cache showsrc --only-source "$name" | sed -n 's/^Version: //p' | sort -u -V -r)
  fail "cannot fetch the source of $name"
}
# The unpacked source tree of a Debian source package ("" when not fetched).
source_dir() {
  local d
  for d in "$sources/$1"-[0-9]*/; do
    [ -d "$d" ] && { echo "${d%/}"; return; }
  done
}
# The Debian version of an unpacked source tree (from its changelog).
source_version() { sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' "$1/debian/changelog"; }

stage "sources: zlib, libzip, curl (apt-get source)"
fetch_sources

# ---- 3. Dependencies --------------------------------------------------------------------------
mkdir -p "$prefix/include" "$prefix/lib" "$prefix/.stamps"

# zlib: its configure, static only (Debian's source leaves out the win32 makefiles; the CMake
# build would install a DLL's import library beside the archive for a later find to pick).
zlib_options=(--static)
# libzip: deflate through zlib only, as the package writes; no crypto of its own (the package is
# not encrypted), no tools, tests or documents.
libzip_options=(
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF
  -DENABLE_WINDOWS_CRYPTO=OFF
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
)
# libcurl: TLS through Windows' Schannel (certificates from Windows' store) and nothing else from
# outside but zlib; HTTP and FTP, the upload's two ways.
curl_options=(
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF -DCURL_USE_BEARSSL=OFF
  -DCURL_USE_WOLFSSL=OFF -DCURL_USE_NSS=OFF
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF
  -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF
  -DUSE_MSH3=OFF
  -DCURL_ZLIB=ON -DHTTP_ONLY=OFF -DCURL_DISABLE_HTTP=OFF -DCURL_DISABLE_FTP=OFF
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DENABLE_UNICODE=ON
)

# A dependency is built again when its source version or its options change: the stamp's name
# carries both.
stamp_of() {
  local name="$1"
  shift
  printf '%s\n' "$(source_version "$(source_dir "$name")")" "$@" | md5sum | cut -c1-16
}
installed() {
  local name="$1"
  shift
  [ -f "$prefix/.stamps/$name-$(stamp_of "$name" "$@")" ]
}
mark_installed() {
  local name="$1"
  shift
  rm -f "$prefix/.stamps/$name"-*
  touch "$prefix/.stamps/$name-$(stamp_of "$name" "$@")"
}
# A CMake build of a dependency with the toolchain, static, installed into the prefix.
cmake_dependency() {
  local name="$1"
  shift
  local work="$deps/build/$name"
  rm -rf "$work"
  cmake -S "$(source_dir "$name")" -B "$work" -G Ninja --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELDIAG_WINDOWS_DEPS="$prefix" \
    -DVELDIAG_WINE_PREFIX="$deps/wineprefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    "$@" >"$deps/$name-configure.log" 2>&1 ||
    fail "configuring $name failed; see $deps/$name-configure.log"
  ninja -C "$work" -j "$jobs" install >"$deps/$name-build.log" 2>&1 ||
    fail "building $name failed; see $deps/$name-build.log"
}

stage "zlib $(source_version "$(source_dir zlib)")"
if installed zlib "${zlib_options[@]}"; then
  echo "    installed already" >&2
else
  work="$deps/build/zlib"
  rm -rf "$work"
  mkdir -p "$deps/build"
  cp -a "$(source_dir zlib)" "$work"
  (cd "$work" && CHOST="$triple" CC="$triple-gcc-posix" CFLAGS="-O2" ./configure \
    "${zlib_options[@]}" --prefix="$prefix" && make -j "$jobs" libz.a && make install) \
    >"$deps/zlib-build.log" 2>&1 || fail "building zlib failed; see $deps/zlib-build.log"
  mark_installed zlib "${zlib_options[@]}"
fi

stage "libzip $(source_version "$(source_dir libzip)")"
if installed libzip "${libzip_options[@]}"; then
  echo "    installed already" >&2
else
  cmake_dependency libzip "${libzip_options[@]}"
  mark_installed libzip "${libzip_options[@]}"
fi

stage "curl $(source_version "$(source_dir curl)")"
if installed curl "${curl_options[@]}"; then
  echo "    installed already" >&2
else
  cmake_dependency curl "${curl_options[@]}"
  mark_installed curl "${curl_options[@]}"
fi

stage "header-only libraries: fmt, nlohmann, CLI11 (from /usr/include)"
for lib in fmt nlohmann CLI; do
  [ -d "/usr/include/$lib" ] || fail "/usr/include/$lib is missing"
  rm -rf "$prefix/include/$lib"
  cp -a "/usr/include/$lib" "$prefix/include/$lib"
done

# ---- 4. VelDiag -------------------------------------------------------------------------------
stage "configure VelDiag (build/win)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DVELDIAG_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DVELDIAG_GUI=OFF \
  -DBUILD_TESTING=ON -DVELDIAG_WERROR=OFF "$@" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; fail "configuring VelDiag failed"; }

stage "build VelDiag (veldiag.exe and the Windows tests)"
ninja -C "$build" -j "$jobs"
exe="$build/src/cli/veldiag.exe"
[ -f "$exe" ] || fail "$exe was not built"

# ---- 5. Check and pack ------------------------------------------------------------------------
stage "check veldiag.exe's DLLs"
# Windows' own DLLs: what a bare Windows 10 has in System32, the API sets included.
windows_dlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|uuid|ws2_32|crypt32|secur32|bcrypt|iphlpapi|wldap32|normaliz|rstrtmgr|version|userenv|msvcrt|ucrtbase|ntdll|shlwapi|comdlg32|comctl32|winmm|dnsapi|netapi32|mpr|rpcrt4|setupapi|psapi|dbghelp|imm32|sspicli|wintrust|api-ms-win-[a-z0-9-]+)\.dll$'
mapfile -t dlls < <("$triple-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
foreign=()
for dll in "${dlls[@]}"; do
  lower="$(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]')"
  [[ "$lower" =~ $windows_dlls ]] || foreign+=("$dll")
done
echo "    imports: ${dlls[*]}" >&2
if ((${#foreign[@]})); then
  fail "veldiag.exe needs DLLs Windows does not have: ${foreign[*]}"
fi

stage "pack build/win/veldiag-windows.zip"
pack="$build/package"
rm -rf "$pack"
mkdir -p "$pack"
cp "$exe" "$pack/veldiag.exe"
"$triple-strip" "$pack/veldiag.exe"
# Windows line endings: the files are read on Windows.
sed 's/\r*$/\r/' "$root/src/cli/veldiag.ini" >"$pack/veldiag.ini"
sed 's/\r*$/\r/' >"$pack/README-windows.txt" <<'EOF'
VelDiag for Windows
===================

VelDiag is the support tool for an installed Quenvale product (Veldrin, QuenGame). It needs no
setup: unzip veldiag.exe and veldiag.ini into one folder and keep the two together (veldiag.ini
holds its settings).

Run it from a command prompt (Start, type "cmd", Enter) in that folder:

  veldiag.exe --help           the commands and their options
  veldiag.exe probe            finds the installation and shows its facts (versions, font,
                               rights, folders, the system files)
  veldiag.exe check            checks every table of the installation's databases
  veldiag.exe check --repair   checks and repairs what it can; each table is backed up first in
                               DiagnosticInfo\Backup in the installation folder
  veldiag.exe package          builds the diagnostic package for Quenvale's support

The installation is found as the product finds it: the folder veldiag.exe is in, C:\Quenvale,
C:\Program Files\Quenvale, then the desktop shortcuts. Name another one with --install, for
example: veldiag.exe check --install "D:\Quenvale"

The package goes to DiagnosticInfo\DiagnosticInfo.zip in the installation folder (or the file
named with -o). "veldiag.exe upload --first NAME --last NAME --email ADDRESS" builds it and
sends it to Quenvale.

Exit codes: 0 nothing wrong, 1 problems found, 2 a usage or file error.
EOF
zip="$build/veldiag-windows.zip"
rm -f "$zip"
(cd "$pack" && cmake -E tar cf "$zip" --format=zip veldiag.exe veldiag.ini README-windows.txt)
end_stage

echo "build-windows: done in $(elapsed $((SECONDS - started)))" >&2
echo "$zip"
