#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Usage: tools/install-deps.sh [group...]
# Each group is a file tools/deps/<group>.txt listing package names; with no
# argument every group is installed.
set -euo pipefail
deps_dir="$(dirname "$0")/deps"

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
    for f in "$deps_dir"/*.txt; do groups+=("$(basename "$f" .txt)"); done
fi

missing=()
for group in "${groups[@]}"; do
    list="$deps_dir/$group.txt"
    [ -f "$list" ] || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
    for pkg in $(grep -v '^#' "$list"); do
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
        [ "$status" = "install ok installed" ] || missing+=("$pkg")
    done
done
[ ${#missing[@]} -gt 0 ] || exit 0

echo "install-deps: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
        echo "install-deps: missing packages ${missing[*]}; run as root or install sudo" >&2
        exit 1
    }
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
