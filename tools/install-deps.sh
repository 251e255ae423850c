#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Usage: tools/install-deps.sh [group...]   (groups: build; default: all)
set -euo pipefail

declare -A GROUPS_PACKAGES=(
    [build]="cmake make g++ gcc binutils googletest"
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=("${!GROUPS_PACKAGES[@]}")

missing=()
for group in "${groups[@]}"; do
    packages=${GROUPS_PACKAGES[$group]:-}
    [ -n "$packages" ] || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
    for pkg in $packages; do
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
