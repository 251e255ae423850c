#!/usr/bin/env bash
# The Debian packages as a user gets them, on this machine (as root):
#  - the native packages installed with `apt-get install ./…deb`, beside the
#    ports' multiarch ones (libvelmodsp1, libvelmodsp-dev and the ALSA plugin
#    of each cross-built port), which must co-install with them;
#  - velmo-resample converts a WAV file; velmodsp converts the same samples
#    in Python, word for word; aplay plays through the plugin with the
#    drop-in linked from /etc/alsa/conf.d/; a C program builds with
#    pkg-config and C++ ones with find_package(VelmoDSP), and run;
#  - `apt-get purge` removes everything again: no package left in any
#    state, none of their files, nor the opt-in link;
#  - each port's library and converter unpacked with dpkg -x and the
#    converter run under user-mode emulation: the same bytes as natively.
# Usage: debian_install_test.sh NATIVE_OUT [CROSS_OUT...]
#   (the OUT folders of tests/install/debian_packages.sh)
set -euo pipefail
native_out=$1
shift
cross_outs=("$@")
here=$(cd "$(dirname "$0")" && pwd)
version=$(dpkg-parsechangelog -l "$here/../../debian/changelog" -S Version)
native=$(dpkg --print-architecture)
packages=(libvelmodsp1 libvelmodsp-dev velmo-resample python3-velmodsp libasound2-plugin-velmo)
multiarch_packages=(libvelmodsp1 libvelmodsp-dev libasound2-plugin-velmo)
link=/etc/alsa/conf.d/60-velmo.conf
fail() { echo "debian_install_test: $*" >&2; exit 1; }
step() { echo "debian_install_test: $*"; }
apt_get() { apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"; }

[ "$(id -u)" -eq 0 ] || fail "installs packages: run as root"
# Every instance of the packages, of any architecture, in any state.
present() { dpkg-query -W -f='${binary:Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null |
    awk '$2 != "un"' || true; }
[ -z "$(present)" ] || fail "already installed, purge them first:"$'\n'"$(present)"
[ ! -e "$link" ] && [ ! -L "$link" ] || fail "$link exists already"

work=$(mktemp -d)
made_dirs=()  # the folders of the link that the test creates, deepest first
cleanup() {
    if [ -n "$(present)" ]; then
        apt_get purge $(present | awk '{print $1}') >/dev/null 2>&1 || true
    fi
    if [ -L "$link" ] && [ "$(readlink "$link")" = /usr/share/alsa/alsa.conf.d/60-velmo.conf ]; then
        rm -f "$link"
    fi
    for dir in "${made_dirs[@]}"; do rmdir "$dir" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

debs() { # ARCH_OUT ARCH PACKAGE...
    local out=$1 arch=$2
    shift 2
    for p in "$@"; do
        local deb="$out/src/${p}_${version}_${arch}.deb"
        [ -f "$deb" ] || fail "no $deb"
        echo "$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
    done
}
cross_arches=()
for out in "${cross_outs[@]}"; do
    arch=$(basename "$(ls "$out"/src/libvelmodsp1_"$version"_*.deb)" .deb)
    cross_arches+=("${arch##*_}")
done

# The test signal: 0.5 s of a 997 Hz tone at 44.1 kHz, stereo, 16-bit.
/usr/bin/python3 - "$work" <<'END'
import math, struct, sys, wave
frames = [round(12000 * math.sin(2 * math.pi * 997 * i / 44100)) for i in range(22050)]
data = b"".join(struct.pack("<hh", s, -s) for s in frames)
with wave.open(f"{sys.argv[1]}/in.wav", "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100); w.writeframes(data)
open(f"{sys.argv[1]}/in.raw", "wb").write(data)
END

mapfile -t install < <(debs "$native_out" "$native" "${packages[@]}"
    for i in "${!cross_outs[@]}"; do
        debs "${cross_outs[$i]}" "${cross_arches[$i]}" "${multiarch_packages[@]}"
    done)
step "apt-get install ${install[*]##*/}"
apt_get install --no-install-recommends "${install[@]}" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get install failed"; }
for arch in "${cross_arches[@]}"; do
    triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
    [ -f "/usr/lib/$triplet/libvelmodsp.so.$version" ] || fail "no $arch library beside the native one"
done

step "velmo-resample converts a file"
velmo-resample --quiet -q 8 -r 48000 "$work/in.wav" "$work/out.wav"
/usr/bin/python3 - "$work/out.wav" <<'END'
import sys, wave
with wave.open(sys.argv[1]) as w:
    got = (w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes())
# 22050 frames at 44.1 kHz are exactly 24000 at 48 kHz.
if got != (48000, 2, 2, 24000):
    sys.exit(f"velmo-resample wrote rate, channels, width, frames {got}")
END
man -w velmo-resample >/dev/null 2>&1 || [ -f /usr/share/man/man1/velmo-resample.1.gz ] ||
    fail "no manual page velmo-resample(1)"

step "python3 -c 'import velmodsp' converts an array"
/usr/bin/python3 -c '
import sys, wave, numpy as np, velmodsp
with wave.open(sys.argv[1]) as w:
    x = np.frombuffer(w.readframes(w.getnframes()), "<i2").reshape(-1, 2)
with wave.open(sys.argv[2]) as w:
    expected = np.frombuffer(w.readframes(w.getnframes()), "<i2").reshape(-1, 2)
y = velmodsp.resample(x, 44100, 48000, quality=8)
if y.shape != expected.shape or y.dtype != np.int16 or not np.array_equal(y, expected):
    sys.exit(f"velmodsp.resample: {y.dtype} {y.shape}, not the converter'"'"'s words")
print("velmodsp", velmodsp.__version__, "from", velmodsp.__file__)
' "$work/in.wav" "$work/out.wav"

step "aplay through the plugin, with the drop-in linked from /etc/alsa/conf.d"
for dir in /etc/alsa /etc/alsa/conf.d; do
    [ -d "$dir" ] && continue
    mkdir "$dir"
    made_dirs=("$dir" "${made_dirs[@]}")
done
ln -s /usr/share/alsa/alsa.conf.d/60-velmo.conf "$link"
mkdir -p "$work/home"
# A plug PCM onto a file at 48 kHz: no sound card needed, and the rate
# converter is the system's default, which only the drop-in sets.
cat >"$work/home/.asoundrc" <<END
pcm.plug_to_file {
    type plug
    slave { pcm { type file slave.pcm "null" file "$work/plug.raw" format "raw" } rate 48000 }
}
END
env -u ALSA_PLUGIN_DIR -u ALSA_CONFIG_PATH HOME="$work/home" aplay -v -D plug_to_file -t raw \
    -f S16_LE -r 44100 -c 2 "$work/in.raw" >"$work/aplay.log" 2>&1 ||
    { cat "$work/aplay.log"; fail "aplay failed"; }
grep -q "Converter: velmo quality 4" "$work/aplay.log" ||
    { cat "$work/aplay.log"; fail "aplay did not convert through velmo"; }
/usr/bin/python3 - "$work/plug.raw" <<'END'
import sys, numpy as np
y = np.fromfile(sys.argv[1], "<i2").reshape(-1, 2)[:, 0].astype(float)
# 24000 frames at 48 kHz, and the silence with which aplay fills its last
# period; the tone where it was.
if not 24000 <= len(y) <= 36000:
    sys.exit(f"{len(y)} frames played")
y = y[:24000]
peak = np.argmax(np.abs(np.fft.rfft(y * np.hanning(len(y))))) * 48000 / len(y)
if abs(peak - 997) > 10:
    sys.exit(f"the tone came out at {peak:.0f} Hz")
END

step "a C consumer through pkg-config, C++ ones through find_package"
cc -std=c99 -Wall -Wextra -pedantic -Werror "$here/consumer.c" -o "$work/consumer_c" \
    $(env -u PKG_CONFIG_PATH -u PKG_CONFIG_LIBDIR pkg-config --cflags --libs velmodsp)
"$work/consumer_c" | grep -qx "version $version" || fail "C consumer"
env -u CMAKE_PREFIX_PATH cmake -S "$here" -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release \
    >"$work/cmake.log" 2>&1 && cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log"; fail "find_package(VelmoDSP) consumer build"; }
grep -q "/usr/lib/[^/]*/cmake/VelmoDSP" "$work/cmake/CMakeCache.txt" ||
    fail "find_package did not find the installed package"
for program in consumer_shared consumer_static consumer_cxx; do
    "$work/cmake/$program" | grep -qx "version $version" || fail "$program"
done
ldd "$work/cmake/consumer_shared" | grep -Eq "libvelmodsp\.so\.1 => (/usr)?/lib/[^/]+/libvelmodsp\.so\.1 " ||
    fail "consumer_shared does not load the installed library"

step "apt-get purge leaves nothing behind"
mapfile -t owned < <(dpkg -L $(present | awk '{print $1}') | sort -u)
apt_get purge $(present | awk '{print $1}') >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get purge failed"; }
[ -z "$(present)" ] || fail "left after purge:"$'\n'"$(present)"
left=()
for path in "${owned[@]}"; do
    # Folders the system shares (/usr/lib/<triplet>, ...) stay; ours do not.
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        case "$path" in *velmo* | *VelmoDSP*) ;; *) continue ;; esac
    fi
    if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
if [ -L "$link" ] || [ -e "$link" ]; then left+=("$link"); fi
[ ${#left[@]} -eq 0 ] || fail "left after purge: ${left[*]}"
for dir in "${made_dirs[@]}"; do rmdir "$dir"; done
made_dirs=()

for i in "${!cross_outs[@]}"; do
    arch=${cross_arches[$i]}
    step "$arch: dpkg -x, the converter under qemu"
    triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
    qemu=qemu-$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
    root="$work/$arch"
    for deb in $(debs "${cross_outs[$i]}" "$arch" libvelmodsp1 velmo-resample); do
        dpkg -x "$deb" "$root"
    done
    # The port's loader and libraries (libsndfile, the C++ run time) are
    # installed beside the native ones; the unpacked library comes first.
    "$qemu" -L / -E "LD_LIBRARY_PATH=$root/usr/lib/$triplet" "$root/usr/bin/velmo-resample" \
        --quiet -q 8 -r 48000 "$work/in.wav" "$work/out-$arch.wav"
    cmp "$work/out.wav" "$work/out-$arch.wav" || fail "$arch converter's output differs"
    # The Python module was built for the port: its name and its machine.
    module=$(dpkg-deb -c "${cross_outs[$i]}/src/python3-velmodsp_${version}_$arch.deb" |
        grep -o "velmodsp/_velmodsp\.cpython-[^ ]*-$triplet\.so" || true)
    [ -n "$module" ] || fail "$arch: no Python module named for $triplet"
done

echo "debian_install_test: all passed"
