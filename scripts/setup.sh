#!/usr/bin/env bash
# Installs what corvane needs on Debian 12 (system and npm packages) and builds it.
# Safe to run again: it installs only what is missing and rebuilds only what changed.
# Arguments name the steps to take: packages (system packages, the Node.js version), modules (npm
# packages, the commit hook), build (the interface, then the native build); none takes all three.
# The test command takes them one at a time, with its cheap checks between them.
# CORVANE_WARNINGS_AS_ERRORS=ON or OFF turns warnings as errors on or off for build/ (on in a new
# folder); the test command turns it on.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build_folder.sh

install_packages() {
  local packages=(
    build-essential binutils cmake ninja-build pkg-config clang-format clang-tidy
    libgtest-dev libgmock-dev
    nlohmann-json3-dev libre2-dev libfmt-dev libsqlite3-dev sqlite3
    libcurl4-openssl-dev openssl libcpp-httplib-dev libicu-dev libsodium-dev minisign
    libsecret-1-dev gnome-keyring dbus
    libbrotli-dev libgtk-3-dev libwebkit2gtk-4.1-dev
    webkit2gtk-driver xvfb xclip xdotool
    php-cli php-laravel-framework
    nodejs npm
  )

  missing=()
  for package in "${packages[@]}"; do
    if [ "$package" = nodejs ] || [ "$package" = npm ]; then
      command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 && continue
    fi
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  fi

  # The interface's tools and its lockfiles are made and checked on the Node.js major version
  # that .nvmrc names (the packages' "engines" say the same).
  wanted_node=$(tr -d ' \n' < .nvmrc)
  running_node=$(node --version | sed 's/^v//; s/\..*//')
  if [ "$running_node" != "$wanted_node" ]; then
    echo "Node.js $wanted_node is needed (see .nvmrc); this machine runs $(node --version)." >&2
    exit 1
  fi
}

# The installation prefix whose include/node holds the headers of the Node.js that runs, if any.
node_headers_folder() {
  local prefix version_file running
  prefix=$(dirname "$(dirname "$(readlink -f "$(command -v node)")")")
  version_file="$prefix/include/node/node_version.h"
  [ -f "$version_file" ] || return 1
  running=$(node -p 'process.versions.node')
  [ "$(sed -n 's/^#define NODE_\(MAJOR\|MINOR\|PATCH\)_VERSION \([0-9]*\)$/\2/p' "$version_file" |
    paste -sd.)" = "$running" ] || return 1
  echo "$prefix"
}

install_modules() {
  # npm packages from the committed lockfile, again only when it changed. The three installs run
  # side by side, each one's output shown whole when it ends, not interleaved.
  #
  # The one install script among them (better-sqlite3, the interface tests' SQLite) compiles
  # SQLite and its binding from source, one file after the other at -O3: over a minute and a half
  # of one core. Both at once and at -O1 (a later -O wins) take a fraction of that, and the tests'
  # queries are too small to feel it. build_from_source skips its attempt to download a prebuilt
  # binary from outside the registry.
  local -x JOBS=max CFLAGS="${CFLAGS:-} -O1" CXXFLAGS="${CXXFLAGS:-} -O1"
  local -x npm_config_build_from_source=true
  # node-gyp compiles it against Node.js's headers. Unless told a folder of them, it downloads
  # them into the user's home, which fails without the network (or with a new home). The Node.js
  # package installs them beside the program, in PREFIX/include/node: when those are the running
  # version's, node-gyp takes them from there.
  local headers
  if [ -z "${npm_config_nodedir:-}" ] && headers=$(node_headers_folder); then
    local -x npm_config_nodedir=$headers
  fi
  local logs project stamp pids=() names=() failed=0 i
  logs=$(mktemp -d)
  for project in ui tests/mcp_client tests/e2e; do
    [ -f "$project/package-lock.json" ] || continue
    stamp="$project/node_modules/.corvane-lock"
    if [ ! -f "$stamp" ] || ! cmp -s "$project/package-lock.json" "$stamp"; then
      (cd "$project" && npm ci --no-audit --no-fund && cp package-lock.json node_modules/.corvane-lock) \
        >"$logs/${#names[@]}.log" 2>&1 &
      pids+=($!)
      names+=("$project")
    fi
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "npm packages of ${names[$i]}: installed"
    else
      echo "npm packages of ${names[$i]}: npm ci failed" >&2
      failed=1
    fi
    cat "$logs/$i.log"
  done
  rm -rf "$logs"
  [ "$failed" -eq 0 ] || exit 1

  # The commit hook formats and lints the staged files. It goes into a clone's own hooks folder
  # only: a linked work tree shares that folder with its main checkout, and an export without
  # .git has none. A hook of the user's own is left in place, a link whose target is gone too.
  if [ -d .git ] && ! { [ -e .git/hooks/pre-commit ] || [ -L .git/hooks/pre-commit ]; }; then
    mkdir -p .git/hooks
    ln -s ../../scripts/hooks/pre-commit .git/hooks/pre-commit
  fi
}

build_all() {
  # The interface is built first: the executable embeds its files.
  if [ -f ui/package.json ]; then
    (cd ui && npm run --silent build)
  fi

  # Both this build and the test command's treat warnings as errors (CMakeLists.txt), so that the
  # one never recompiles what the other built. The option is passed on only when named in the
  # environment: a folder configured without keeps its choice.
  local options=()
  [ -z "${CORVANE_WARNINGS_AS_ERRORS:-}" ] ||
    options=(-DCORVANE_WARNINGS_AS_ERRORS="$CORVANE_WARNINGS_AS_ERRORS")
  configure_build_folder build -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
  cmake --build build -j"$(nproc)"
}

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(packages modules build)
for step in "${steps[@]}"; do
  case $step in
    packages) install_packages ;;
    modules) install_modules ;;
    build) build_all ;;
    *)
      echo "unknown step: $step (packages, modules or build)" >&2
      exit 2
      ;;
  esac
done
