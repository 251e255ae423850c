#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Usage: tools/install-deps.sh [group...]
# Each group is a file tools/deps/<group>.txt listing package names; with no
# argument every group is installed.  A name qualified with a foreign
# architecture (libasound2-dev:armhf) adds that architecture to dpkg first.
# A group may have a hook tools/deps/<group>.sh for what apt-get install
# cannot do; it runs after the packages are in, every time (hooks are
# idempotent).
set -euo pipefail
deps_dir="$(dirname "$0")/deps"

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
    for f in "$deps_dir"/*.txt; do groups+=("$(basename "$f" .txt)"); done
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
need_root() {
    [ -z "$sudo" ] || command -v sudo >/dev/null || {
        echo "install-deps: $1; run as root or install sudo" >&2
        exit 1
    }
}
# Another user of the machine may hold apt's locks: wait for them.
apt_get() { $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }

native=$(dpkg --print-architecture)
# The architecture a name asks for: its qualifier, else the native one.
arch_of() { if [ "${1#*:}" != "$1" ]; then echo "${1#*:}"; else echo "$native"; fi; }
# Whether a package is installed for that architecture (or for all: an
# unqualified name of a package installed for several lists every instance).
installed() {
    dpkg-query -W -f='${Architecture} ${Status}\n' "$1" 2>/dev/null |
        grep -qE "^($(arch_of "$1")|all) install ok installed$"
}

missing=()
new_arches=()
for group in "${groups[@]}"; do
    list="$deps_dir/$group.txt"
    [ -f "$list" ] || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
    for pkg in $(grep -v '^#' "$list"); do
        installed "$pkg" && continue
        missing+=("$pkg")
        arch=$(arch_of "$pkg")
        if [ "$arch" != "$native" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
            [[ " ${new_arches[*]} " != *" $arch "* ]]; then
            new_arches+=("$arch")
        fi
    done
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}" >&2
    need_root "missing packages ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    for arch in "${new_arches[@]}"; do
        echo "install-deps: adding the architecture $arch" >&2
        $sudo dpkg --add-architecture "$arch"
    done
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

for group in "${groups[@]}"; do
    hook="$deps_dir/$group.sh"
    if [ -f "$hook" ]; then bash "$hook"; fi
done
