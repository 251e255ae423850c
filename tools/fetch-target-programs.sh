#!/usr/bin/env bash
# Unpacks a foreign architecture's build of Debian packages whose programs
# cannot be installed beside the native ones (alsa-utils: aplay, arecord)
# into build/target-programs/<arch>, where the cross builds' tests run them
# under user-mode emulation with the port's libraries.  Does nothing when the
# same versions are already there.
# Usage: tools/fetch-target-programs.sh ARCH PACKAGE...
set -euo pipefail
arch=$1
shift
root="$(cd "$(dirname "$0")/.." && pwd)/build/target-programs/$arch"
mkdir -p "$root"
for pkg in "$@"; do
    version=$(apt-cache policy "$pkg:$arch" | awk '/Candidate:/ { print $2 }')
    [ -n "$version" ] && [ "$version" != "(none)" ] ||
        { echo "fetch-target-programs: no $pkg for $arch (apt-get update?)" >&2; exit 1; }
    stamp="$root/.$pkg.version"
    [ "$(cat "$stamp" 2>/dev/null)" != "$version" ] || continue
    work=$(mktemp -d)
    # apt's download user must be able to write there.
    chmod 755 "$work"
    (cd "$work" && apt-get download -qq "$pkg:$arch=$version" 2>/dev/null)
    dpkg-deb -x "$work"/*.deb "$root"
    rm -rf "$work"
    echo "$version" >"$stamp"
    echo "fetch-target-programs: $pkg $version ($arch) in $root" >&2
done
