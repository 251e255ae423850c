#!/usr/bin/env bash
# Builds the Debian packages (debian/) from the work tree for ARCH, the
# machine's own or a port cross-built with Debian's cross toolchain, in
# OUT/src/, and checks every package with lintian: no error and no warning
# (an override only with its reason, in debian/*.lintian-overrides).  The
# native build makes the source package too, so lintian sees it as well.
# Further arguments go to dpkg-buildpackage (-j2, -Pcross,nocheck, ...).
# Usage: debian_packages.sh ARCH OUT [dpkg-buildpackage options...]
set -euo pipefail
arch=$1
out=$2
shift 2
root=$(cd "$(dirname "$0")/../.." && pwd)
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
src="$out/src/libvelmodsp-$version"

# dpkg-buildpackage builds inside the source tree and writes the packages
# beside it: a copy of the tracked and new files, so that neither the work
# tree nor its parent folder gets anything.
rm -rf "$out"
mkdir -p "$src"
git -C "$root" ls-files -z --cached --others --exclude-standard |
    tar -C "$root" --null -T - -cf - | tar -C "$src" -xf -

build=(dpkg-buildpackage -us -uc)
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
    build+=(-F)
else
    build+=(-b -a "$arch")
fi
(cd "$src" && "${build[@]}" "$@") >"$out/build.log" 2>&1 ||
    { tail -n 80 "$out/build.log"; echo "debian_packages: the $arch build failed ($out/build.log)" >&2; exit 1; }

changes=$(ls "$out"/src/*.changes)
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$changes" \
    >"$out/lintian.log" 2>&1 ||
    { cat "$out/lintian.log"; echo "debian_packages: lintian ($arch) failed" >&2; exit 1; }
grep -v '^N: ' "$out/lintian.log" || true
echo "debian_packages: $arch packages in $out/src, lintian clean"
