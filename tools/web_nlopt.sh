#!/bin/sh
# NLopt for the WebAssembly build: Debian's source package of it (fetched with
# a sources list of the build's own, /etc untouched), compiled by emscripten as
# a static library and installed into FOLDER/install.
#
#   tools/web_nlopt.sh FOLDER
set -eu
dir=$(mkdir -p "$1" && cd "$1" && pwd)
[ -f "$dir/install/lib/libnlopt.a" ] && exit 0
mkdir -p "$dir/apt/parts" "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial"
cat > "$dir/apt/parts/sources.sources" <<'LIST'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
apt_options="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$dir/apt/parts
  -o Dir::State::Lists=$dir/apt/lists -o Dir::Cache=$dir/apt/cache -o APT::Sandbox::User=root"
cd "$dir"
# shellcheck disable=SC2086
apt-get -q $apt_options update >/dev/null
# shellcheck disable=SC2086
apt-get -q $apt_options source --download-only nlopt >/dev/null
rm -rf src && mkdir src && tar -xzf nlopt_*.orig.tar.gz -C src --strip-components=1
emcmake cmake -S src -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DNLOPT_CXX=OFF \
  -DNLOPT_PYTHON=OFF -DNLOPT_OCTAVE=OFF -DNLOPT_MATLAB=OFF -DNLOPT_GUILE=OFF -DNLOPT_SWIG=OFF \
  -DNLOPT_TESTS=OFF "-DCMAKE_INSTALL_PREFIX=$dir/install" >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
cmake --install build >/dev/null
