#!/usr/bin/env bash
# Installs what corvane needs on Debian 12 (system and npm packages) and builds it.
# Safe to run again: it installs only what is missing and rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential binutils cmake pkg-config clang-format clang-tidy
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

# npm packages from the committed lockfile, again only when it changed.
for project in ui tests/mcp_client tests/e2e; do
  [ -f "$project/package-lock.json" ] || continue
  stamp="$project/node_modules/.corvane-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$project/package-lock.json" "$stamp"; then
    (cd "$project" && npm ci --no-audit --no-fund)
    cp "$project/package-lock.json" "$stamp"
  fi
done

# The commit hook formats and lints the staged files. It goes into a clone's own hooks folder
# only: a linked work tree shares that folder with its main checkout, and an export without
# .git has none. A hook of the user's own is left in place, a link whose target is gone too.
if [ -d .git ] && ! { [ -e .git/hooks/pre-commit ] || [ -L .git/hooks/pre-commit ]; }; then
  mkdir -p .git/hooks
  ln -s ../../scripts/hooks/pre-commit .git/hooks/pre-commit
fi

# The interface is built first: the executable embeds its files.
if [ -f ui/package.json ]; then
  (cd ui && npm run --silent build)
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
