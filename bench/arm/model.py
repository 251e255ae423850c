#!/usr/bin/python3
"""Modeled speed of the ARM kernels, without ARM hardware.

For a cross build (armhf as shipped, or aarch64) and each kernel variant
(scalar, NEON), for the benchmark's mono 16-bit conversions (or, with
--channels, interleaved ones through the ALSA module's entry and the joint
kernels):

  * runs bench/arm/drive.cpp, linked statically against the build's
    libvelmodsp.a, under user-mode QEMU with every translation block logged
    (-d in_asm,exec,nochain), twice with different block counts; the
    differences give the dynamic instructions per output word, in the kernel
    and in the whole entry, and how often each block of the kernel runs;
  * takes each block of the kernel that ran from the disassembly of the same
    object code, and runs it through llvm-mca for each modeled core, for its
    cycles per pass in the steady state;
  * composes cycles per output word = per-output work + the multiply-adds
    the filter length leaves to the inner loop / the loop's MACs per cycle,
    where the per-output work is every block of the kernel that runs at most
    once per word, weighted by how often it ran;
  * gives a roofline per core: the best of a few hand-written 16-bit
    multiply-accumulate loops, through the same model.

Usage: bench/arm/model.py [--target armhf|aarch64] [--channels N] [--markdown FILE]
Needs the cross toolchain, qemu-user and llvm (tools/deps/armhf.txt,
aarch64.txt, bench-arm.txt); builds the preset's library when missing.
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLOCK_GHZ = 1.5  # a Raspberry Pi 4's Cortex-A72

TARGETS = {
    "armhf": {
        "prefix": "arm-linux-gnueabihf-",
        # As cmake/toolchain-armhf.cmake compiles (Debian's GCC emits Thumb-2).
        "flags": ["-march=armv7-a", "-mfloat-abi=hard", "-mfpu=vfpv3-d16"],
        "qemu": "qemu-arm",
        "triple": "thumbv7a-linux-gnueabihf",
        # LLVM's Cortex-A9 model gives no NEON timings (its roofline loops would
        # run at 15-31 MACs per cycle), so the core is left out.
        "cores": ["cortex-a57", "cortex-a72"],
        # Multiply-adds of a vector instruction: four 16-bit lanes.
        "vector_mac": re.compile(r"^vml[as]l\.s16|^vmull\.s16"),
        "scalar_mac": re.compile(r"^(mla|mul|smla[bt][bt]|smulbb)\b"),
        "dual_mac": re.compile(r"^smlad\b"),
    },
    "aarch64": {
        "prefix": "aarch64-linux-gnu-",
        "flags": ["-march=armv8-a"],
        "qemu": "qemu-aarch64",
        "triple": "aarch64-linux-gnu",
        "cores": ["cortex-a53", "cortex-a55", "cortex-a72", "cortex-a76", "neoverse-n1"],
        "vector_mac": re.compile(r"^(smlal2?|smull2?)\s+v\d+\.4s"),
        "scalar_mac": re.compile(r"^(madd|mul|smaddl)\b"),
        "dual_mac": re.compile(r"^$x"),
    },
}

# The conversions of the x86 table, at the levels reported.
CONVERSIONS = [(44100, 48000), (48000, 44100), (48000, 16000), (16000, 48000), (48000, 8000)]
LEVELS = [0, 4, 5, 10]
VARIANTS = ["scalar", "neon"]
BLOCKS = (2, 4)  # counted input blocks of the two runs


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


class Build:
    """The target's library, the driver linked against it, its disassembly."""

    def __init__(self, target, work, driver="drive"):
        self.t = TARGETS[target]
        self.name = target
        build = os.path.join(ROOT, "build", target)
        archive = os.path.join(build, "src", "libvelmodsp.a")
        if not os.path.exists(archive):
            run(["cmake", "--preset", target], cwd=ROOT)
            run(["cmake", "--build", "--preset", target, "--target", "velmodsp_static", "-j", "4"],
                cwd=ROOT)
        self.exe = os.path.join(work, driver + "-" + target)
        run([self.t["prefix"] + "g++", *self.t["flags"], "-O2", "-static", "-std=c++17",
             "-I" + os.path.join(ROOT, "include"), "-I" + os.path.join(ROOT, "src"),
             "-I" + os.path.join(build, "include"),
             os.path.join(ROOT, "bench/arm/%s.cpp" % driver),
             archive, "-lm", "-o", self.exe])
        # The per-channel kernels, and the joint ones of interleaved streams
        # (the NEON ones are instantiated in neon.cpp).
        objects = os.path.join(build, "src/CMakeFiles/velmodsp_objects.dir/kernels")
        self.objects = {
            "scalar": [os.path.join(objects, n) for n in ("scalar.cpp.o", "joint_scalar.cpp.o")],
            "neon": [os.path.join(objects, "neon.cpp.o")],
        }
        self.insns = {}  # address -> instruction text, from objdump
        for line in run([self.t["prefix"] + "objdump", "-d", "--no-show-raw-insn", self.exe]).split("\n"):
            m = re.match(r"^\s+([0-9a-f]+):\s+(\S.*)$", line)
            if m:
                self.insns[int(m.group(1), 16)] = m.group(2)
        self.addresses = sorted(self.insns)
        # Function ranges of the executable.
        self.functions = {}
        for line in run([self.t["prefix"] + "nm", "-S", "--defined-only", self.exe]).split("\n"):
            parts = line.split()
            if len(parts) == 4 and parts[2] in "TtWw":
                self.functions.setdefault(parts[3], (int(parts[0], 16), int(parts[1], 16)))
        self.kernel_ranges = {}
        for variant, objs in self.objects.items():
            names = set()
            for obj in objs:
                for line in run([self.t["prefix"] + "nm", "--defined-only", obj]).split("\n"):
                    parts = line.split()
                    if len(parts) == 3 and parts[1] in "TtWw":
                        names.add(parts[2])
            self.kernel_ranges[variant] = sorted(
                (a & ~1, (a & ~1) + s) for n, (a, s) in self.functions.items() if n in names and s)

    def in_kernel(self, variant, pc):
        return any(lo <= pc < hi for lo, hi in self.kernel_ranges[variant])

    def block_text(self, first, last):
        """The instructions from first to last, as llvm-mca reads them."""
        import bisect
        i = bisect.bisect_left(self.addresses, first)
        out = []
        while i < len(self.addresses) and self.addresses[i] <= last:
            out.append(mca_syntax(self.insns[self.addresses[i]]))
            i += 1
        return out

    def next_address(self, address):
        import bisect
        i = bisect.bisect_right(self.addresses, address)
        return self.addresses[i] if i < len(self.addresses) else None

    def trace(self, variant, rates, quality, blocks, channels, work):
        """Executions per translation block, the blocks' extents, the driver's report."""
        return self.trace_args([variant, str(rates[0]), str(rates[1]), str(quality), str(blocks),
                                str(channels)], work)

    def trace_args(self, args, work, cpu=None):
        """As trace(), for the driver's own arguments (and QEMU's -cpu)."""
        log = os.path.join(work, "trace.log")
        report = run([self.t["qemu"], *(["-cpu", cpu] if cpu else []), "-d", "in_asm,exec,nochain",
                      "-D", log, self.exe, *args])
        counts = collections.Counter()
        extent = {}
        current = None
        with open(log, errors="replace") as f:
            for line in f:
                if line.startswith("Trace"):
                    m = re.search(r"\[[0-9a-f]+/([0-9a-f]+)/", line)
                    counts[int(m.group(1), 16)] += 1
                elif line.startswith("IN:"):
                    current = []
                elif current is not None:
                    m = re.match(r"^0x([0-9a-f]+):", line)
                    if m:
                        current.append(int(m.group(1), 16))
                    elif current:
                        extent.setdefault(current[0], (current[-1], len(current)))
                        current = None
        os.remove(log)
        info = dict(zip(*[iter(report.split())] * 2))
        return counts, extent, {k: int(v) for k, v in info.items()}


BRANCH = re.compile(r"^(b|bl|blx|bx|b\.[a-z]{2}|b(eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)"
                    r"|cbn?z|tbn?z|ret|br|blr)\s")


def mca_syntax(text):
    """objdump's text to what LLVM's assembler reads."""
    text = re.split(r"\s[;@]|\s//", text)[0].strip()
    text = re.sub(r"\b([0-9a-f]+) <[^>]*>", r"L\1", text)  # branch targets become labels
    text = re.sub(r" :(\d+)\]", r":\1]", text)            # alignment hints
    text = re.sub(r"^(\w+)\.[nw]\b", r"\1", text)          # width qualifiers of Thumb-2
    return text


def registers(reglist):
    """The registers of a list such as {r4, r5, lr} or {d8-d15}."""
    regs = []
    for part in reglist.strip("{} ").split(","):
        part = part.strip()
        m = re.match(r"([a-z]+)(\d+)-[a-z]+(\d+)$", part)
        if m:
            regs += ["%s%d" % (m.group(1), i) for i in range(int(m.group(2)), int(m.group(3)) + 1)]
        elif part:
            regs.append(part)
    return regs


def single_transfers(line):
    """A multiple load or store as single ones (for models that lack the form)."""
    m = re.match(r"^(v?push|v?pop|v?ldm\w*|v?stm\w*)(\.\w)?\s+(?:(\w+)!?,\s*)?(\{.*\})", line)
    if not m:
        return [line]
    op, base, regs = m.group(1), m.group(3) or "sp", registers(m.group(4))
    load = op.startswith(("pop", "vpop", "ldm", "vldm"))
    out = []
    for i, reg in enumerate(regs):
        reg = "r12" if reg == "pc" else reg
        wide = reg.startswith("d")
        mnemonic = ("vldr" if load else "vstr") if wide else ("ldr" if load else "str")
        out.append("%s %s, [%s, #%d]" % (mnemonic, reg, base, (8 if wide else 4) * i))
    return out


_mca_cache = {}


def mca_cycles(triple, core, lines, iterations=200):
    """Steady-state cycles per pass of a block of instructions."""
    key = (triple, core, tuple(lines))
    if key in _mca_cache:
        return _mca_cache[key]
    head = ".syntax unified\n.thumb\n" if triple.startswith("thumb") else ""
    # llvm-mca takes no IT instruction; the conditional instructions it
    # guards are modeled as if always executed.
    src = head + "\n".join(x for x in lines if not re.match(r"^it[te]*\s", x)) + "\n"
    out = subprocess.run(["llvm-mca", "-mtriple=" + triple, "-mcpu=" + core,
                          "-iterations=%d" % iterations, "-"], input=src, capture_output=True,
                         text=True)
    m = re.search(r"Total Cycles:\s+(\d+)", out.stdout)
    if not m and "write variant" in out.stderr:
        # The Cortex-A9 model has no timing for some multiple transfers.
        expanded = [x for line in lines for x in single_transfers(line)]
        if expanded != list(lines):
            cycles = mca_cycles(triple, core, expanded, iterations)
            _mca_cache[key] = cycles
            return cycles
    if not m:
        raise RuntimeError("llvm-mca failed on:\n%s\n%s" % (src, out.stderr))
    cycles = int(m.group(1)) / iterations
    _mca_cache[key] = cycles
    return cycles


def macs_of(t, lines):
    n = 0
    for line in lines:
        if t["vector_mac"].match(line):
            n += 4
        elif t["dual_mac"].match(line):
            n += 2
        elif t["scalar_mac"].match(line):
            n += 1
    return n


def is_self_loop(lines, first):
    return bool(lines) and re.search(r"\bL%x\b" % first, lines[-1]) is not None


# Hand-written multiply-accumulate loops: the best the core's model gives.
ROOFLINE = {
    "armhf": {
        "NEON, a window of 16 words against two rows": [
            "vld1.16 {d0-d3}, [r0]!", "vld1.16 {d4-d7}, [r1]!", "vld1.16 {d8-d11}, [r2]!",
            "vmlal.s16 q8, d0, d4", "vmlal.s16 q9, d1, d5", "vmlal.s16 q10, d2, d6",
            "vmlal.s16 q11, d3, d7", "vmlal.s16 q12, d0, d8", "vmlal.s16 q13, d1, d9",
            "vmlal.s16 q14, d2, d10", "vmlal.s16 q15, d3, d11", "subs r5, #1", "bne L0"],
        "NEON, a row against four windows": [
            "vld1.16 {d0, d1}, [r0]!", "vld1.16 {d2, d3}, [r1]!", "vld1.16 {d4, d5}, [r2]!",
            "vld1.16 {d6, d7}, [r3]!", "vld1.16 {d8, d9}, [r4]!",
            "vmlal.s16 q8, d0, d2", "vmlal.s16 q9, d0, d4", "vmlal.s16 q10, d0, d6",
            "vmlal.s16 q11, d0, d8", "vmlal.s16 q8, d1, d3", "vmlal.s16 q9, d1, d5",
            "vmlal.s16 q10, d1, d7", "vmlal.s16 q11, d1, d9", "subs r5, #1", "bne L0"],
        "NEON, two rows of 16 words": [
            "vld1.16 {d0, d1, d2, d3}, [r0]!", "vld1.16 {d4, d5, d6, d7}, [r1]!",
            "vmlal.s16 q8, d0, d4", "vmlal.s16 q9, d1, d5", "vmlal.s16 q10, d2, d6",
            "vmlal.s16 q11, d3, d7", "subs r5, #1", "bne L0"],
        "scalar, dual 16-bit multiply-adds": [
            "ldr r6, [r0], #4", "ldr r7, [r1], #4", "ldr r8, [r0], #4", "ldr r9, [r1], #4",
            "smlad r2, r6, r7, r2", "smlad r3, r8, r9, r3", "subs r5, #1", "bne L0"],
        "scalar, one multiply-add per word, two sums": [
            "ldrsh r6, [r0], #2", "ldrsh r7, [r1], #2", "smlabb r2, r6, r7, r2",
            "ldrsh r8, [r0], #2", "ldrsh r9, [r1], #2", "smlabb r3, r8, r9, r3", "subs r5, #1",
            "bne L0"],
    },
    "aarch64": {
        "NEON, a row against four windows": [
            "ldr q0, [x0], #16", "ldr q1, [x1], #16", "ldr q2, [x2], #16", "ldr q3, [x3], #16",
            "ldr q4, [x4], #16",
            "smlal v16.4s, v0.4h, v1.4h", "smlal2 v17.4s, v0.8h, v1.8h",
            "smlal v18.4s, v0.4h, v2.4h", "smlal2 v19.4s, v0.8h, v2.8h",
            "smlal v20.4s, v0.4h, v3.4h", "smlal2 v21.4s, v0.8h, v3.8h",
            "smlal v22.4s, v0.4h, v4.4h", "smlal2 v23.4s, v0.8h, v4.8h",
            "subs x5, x5, #1", "b.ne L0"],
        "NEON, two rows of 32 words": [
            "ld1 {v0.8h, v1.8h, v2.8h, v3.8h}, [x0], #64",
            "ld1 {v4.8h, v5.8h, v6.8h, v7.8h}, [x1], #64",
            "smlal v16.4s, v0.4h, v4.4h", "smlal2 v17.4s, v0.8h, v4.8h",
            "smlal v18.4s, v1.4h, v5.4h", "smlal2 v19.4s, v1.8h, v5.8h",
            "smlal v20.4s, v2.4h, v6.4h", "smlal2 v21.4s, v2.8h, v6.8h",
            "smlal v22.4s, v3.4h, v7.4h", "smlal2 v23.4s, v3.8h, v7.8h",
            "subs x5, x5, #1", "b.ne L0"],
        "scalar, one multiply-add per word, four sums": [
            "ldrsh w6, [x0], #2", "ldrsh w7, [x1], #2", "madd w2, w6, w7, w2",
            "ldrsh w8, [x0], #2", "ldrsh w9, [x1], #2", "madd w3, w8, w9, w3",
            "ldrsh w10, [x0], #2", "ldrsh w11, [x1], #2", "madd w4, w10, w11, w4",
            "ldrsh w12, [x0], #2", "ldrsh w13, [x1], #2", "madd w14, w12, w13, w14",
            "subs x5, x5, #1", "b.ne L0"],
    },
}


def roofline(target, core):
    """MACs per cycle of each hand-written loop; the best vector and scalar."""
    t = TARGETS[target]
    rates = {}
    for name, body in ROOFLINE[target].items():
        lines = ["L0:"] + body
        rates[name] = macs_of(t, body) / mca_cycles(t["triple"], core, lines)
    return rates


def analyse(build, variant, rates, quality, work, channels=1):
    """Per word: instructions (kernel, whole entry), and per core the composition."""
    t = build.t
    runs = [build.trace(variant, rates, quality, b, channels, work) for b in BLOCKS]
    (c1, e1, i1), (c2, e2, i2) = runs
    extent = {**e1, **e2}
    words = (i2["frames"] - i1["frames"]) * channels
    delta = {pc: (c2[pc] - c1.get(pc, 0)) / words for pc in c2}
    total = sum(n * extent[pc][1] for pc, n in delta.items() if pc in extent)
    kernel = {pc: n for pc, n in delta.items()
              if n > 0 and pc in extent and build.in_kernel(variant, pc)}
    blocks = {pc: build.block_text(pc, extent[pc][0]) for pc in kernel}
    sizes = {pc: extent[pc][1] for pc in kernel}
    # QEMU also ends a block at a page boundary: a block that falls through
    # into the next one is the same code, and is modeled with it.  The next
    # block keeps, as a block of its own, the runs entered from elsewhere.
    for pc in sorted(kernel, reverse=True):
        nxt = build.next_address(extent[pc][0])
        if nxt in kernel and nxt != pc and not BRANCH.match(blocks[pc][-1]):
            blocks[pc] = blocks[pc] + blocks[nxt]
            sizes[pc] += sizes[nxt]
            kernel[nxt] -= kernel[pc]
            if kernel[nxt] <= 1e-9:
                del kernel[nxt], blocks[nxt], sizes[nxt]
    # The inner loops: blocks that branch back to themselves with multiply-adds
    # in them, and blocks that run more than once per output word (the
    # kernels' per-output and per-batch code runs at most once).
    loops = {pc for pc, n in kernel.items()
             if n > 1.01 or (is_self_loop(blocks[pc], pc) and macs_of(t, blocks[pc]))}
    N = i1["filt_len"]
    macs_word = N if i1["direct"] else 4 * N
    # What the filter length leaves to the inner loops: every multiply-add of
    # a word but those of the per-output blocks (the first steps that set
    # the sums).
    outside = sum(n * macs_of(t, blocks[pc]) for pc, n in kernel.items() if pc not in loops)
    in_loop = max(0.0, macs_word - outside)
    loop_macs = sum(kernel[pc] * macs_of(t, blocks[pc]) for pc in loops)
    loop_insn = sum(kernel[pc] * sizes[pc] for pc in loops)
    other_insn = sum(n * sizes[pc] for pc, n in kernel.items() if pc not in loops)
    r = {"filt_len": N, "direct": i1["direct"], "words": words, "insn_total": total,
         "insn_kernel": sum(n * sizes[pc] for pc, n in kernel.items()),
         "macs_word": macs_word, "in_loop": in_loop if loop_macs else 0.0,
         "loop_macs_measured": loop_macs, "cores": {}}
    r["insn_composed"] = other_insn + (r["in_loop"] * loop_insn / loop_macs if loop_macs else 0)
    for core in t["cores"]:
        cyc = {pc: mca_cycles(t["triple"], core, ["L%x:" % pc] + blocks[pc]) for pc in kernel}
        other = sum(n * cyc[pc] for pc, n in kernel.items() if pc not in loops)
        loop_cycles = sum(kernel[pc] * cyc[pc] for pc in loops)
        rate = loop_macs / loop_cycles if loop_macs else 0.0
        r["cores"][core] = {"per_output": other, "loop_rate": rate,
                            "cycles": other + (r["in_loop"] / rate if rate else 0.0)}
    return r


# The drift case (bench/arm/drift_drive.cpp): 256-frame stereo periods at 48
# kHz, a ratio change before each.  Counted periods of the two runs, after
# the warm-up.
DRIFT_PERIOD_US = 256 / 48000 * 1e6
DRIFT_LEVELS = [0, 4, 8, 10]
DRIFT_RUNS = {"settled": (16, (8, 24)), "cold": (2, (3, 9))}
A7_GHZ = 1.0
# NEON multiplies: on the Cortex-A7's 64-bit NEON unit a 128-bit result
# takes two passes.
NEON_MULTIPLY = re.compile(r"^vml[as]l?\.|^vmull?\.|^vqdmulh|^vmul\.")


def analyse_drift(build, variant, quality, mode, work):
    """Per period, change and conversion: instructions, NEON multiplies, and
    modeled Cortex-A72 cycles (every block of the whole program through
    llvm-mca, one cycle per instruction for a block it does not take)."""
    t = build.t
    warm, counts = DRIFT_RUNS[mode]
    runs = [build.trace_args([variant, str(quality), mode, str(warm), str(n)], work,
                             cpu="cortex-a7" if build.name == "armhf" else None) for n in counts]
    (c1, e1, i1), (c2, e2, i2) = runs
    extent = {**e1, **e2}
    periods = counts[1] - counts[0]
    delta = {pc: (c2[pc] - c1.get(pc, 0)) / periods for pc in c2}
    delta = {pc: n for pc, n in delta.items() if n > 0 and pc in extent}
    insn = neon = cycles = unmodeled = 0.0
    for pc, n in delta.items():
        lines = build.block_text(pc, extent[pc][0])
        size = extent[pc][1]
        insn += n * size
        neon += n * sum(1 for x in lines if NEON_MULTIPLY.match(x))
        try:
            cycles += n * mca_cycles(t["triple"], "cortex-a72", ["L%x:" % pc] + lines)
        except RuntimeError:
            cycles += n * size
            unmodeled += n * size
    return {"filt_len": i1["filt_len"], "den": i1["den_rate"], "direct": i1["direct"],
            "insn": insn, "neon": neon, "a72": cycles, "unmodeled": unmodeled}


def drift_report(target, results):
    out = ["Target %s, the drift case: a 48000 -> 48000 Hz stereo `velmo::Stream` through "
           "the 16-bit interleaved entry, its drift changed by `adjust_ppm` before every "
           "256-frame period (%.0f us at 48 kHz). *settled*: the drift of a controller "
           "settled on a clock 37 ppm off, wandering over about 25 ppm and a few ppm a "
           "period (its ratios come from the filters kept); *cold*: a drift 16 ppm higher "
           "every period, each change building a filter never used (the worst period). Per "
           "period, the change and the conversion together: dynamic instructions under QEMU "
           "(%s), NEON multiplies among them, and the share of the period on a Cortex-A7 at "
           "%.0f GHz, which LLVM has no model of: at 1 instruction per cycle, and with each "
           "NEON multiply taking a second cycle (its 64-bit NEON unit); the Cortex-A72 at "
           "%.1f GHz as LLVM models it, every block of the program through llvm-mca in its "
           "steady state (one cycle per instruction where it takes no block: the column "
           "unmodeled). Targets: level 8 within 10%% of the period on the A7, level 10 "
           "within 20%%.\n" % (
               target, DRIFT_PERIOD_US, "-cpu cortex-a7" if target == "armhf" else "default CPU",
               A7_GHZ, CLOCK_GHZ)]
    out.append("| level | drift | variant | taps | insn per period | NEON multiplies | "
               "A7 1 IPC: us, share | A7 NEON x2: us, share | A72: cycles, us, share | "
               "unmodeled |")
    out.append("|---|---|---|---|---|---|---|---|---|---|")
    for (q, mode, v), r in sorted(results.items()):
        a7 = r["insn"] / (A7_GHZ * 1e3)
        a7n = (r["insn"] + r["neon"]) / (A7_GHZ * 1e3)
        a72 = r["a72"] / (CLOCK_GHZ * 1e3)
        share = lambda us: "%.1f, %.1f%%" % (us, 100 * us / DRIFT_PERIOD_US)
        out.append("| %d | %s | %s | %d | %.0f | %.0f | %s | %s | %.0f, %s | %.1f%% |" % (
            q, mode, v, r["filt_len"], r["insn"], r["neon"], share(a7), share(a7n), r["a72"],
            share(a72), 100 * r["unmodeled"] / r["insn"]))
    return "\n".join(out) + "\n"


MARKER = "<!-- arm-model -->"
PREAMBLE = MARKER + """
## ARM, modeled

Written by `bench/arm/model.py` (no ARM hardware here: cycle models and
emulation). For each cross build as its preset compiles it and each kernel
variant, the benchmark's mono 16-bit conversions are run under user-mode QEMU
with every translation block logged, at two lengths; the differences give the
dynamic instructions per output word and how often each block of the kernel
ran per word. Each block of the kernel is taken from the disassembly of the
same object code and run through `llvm-mca` for each core for its
steady-state cycles per pass (QEMU also ends a block at a page boundary;
such a block is joined to the one it falls into). Modeled cycles per output
word = the per-output work (every block of the kernel that ran at most once
per word, weighted by how often it ran: cursor advances, the first multiply
step of each sum, the reductions, weights, rounding and stores, the words
computed one by one at the end of a call) + the multiply-adds left to the
inner loop at that filter length (taps x 1 for a direct table, x 4 for an
interpolated one, less those of the per-output blocks) / the inner loop's
modeled MACs per cycle. The instructions
of that composition are set beside the counted ones as a check.

Left out: cache and TLB misses (the model assumes every load hits L1; at
44100→48000 q10 the table and its row layout take about 36 KiB, more than a
32 KiB L1 data cache), branch
mispredictions, the entry's work outside the kernel (the copy of the input
into the history, the memmove of the history after each call, the argument
checks: the "insn entry" column less "insn kernel"), and the interaction
between consecutive blocks (each is modeled in its own steady state).
LLVM 14 models the Cortex-A72 with its Cortex-A57 model, and gives the
Cortex-A76 and Neoverse-N1 the same figures; the in-order Cortex-A53 and A55
have models of their own. Its Cortex-A9 model has no NEON timings and is left
out. Mfps
are at 1.5 GHz (a Raspberry Pi 4). The roofline is the best of the
hand-written loops, modeled the same way.
"""


def update_results(path, target, text):
    """Replaces the target's section after the marker of bench/RESULTS.md."""
    with open(path) as f:
        content = f.read()
    head, _, tail = content.partition(MARKER)
    # The ARM sections end where another benchmark's marked section begins.
    m = re.search(r"(?m)^<!-- ", tail)
    tail, rest = (tail[:m.start()], tail[m.start():]) if m else (tail, "")
    sections = {}
    for part in re.split(r"(?m)^(?=### ARM target )", tail):
        m = re.match(r"### ARM target (\S+)", part)
        if m:
            sections[m.group(1)] = part.rstrip() + "\n"
    sections[target] = "### ARM target %s\n\n%s" % (target, text)
    body = "\n".join(sections[k] for k in sorted(sections))
    with open(path, "w") as f:
        f.write(head.rstrip() + "\n\n" + PREAMBLE + "\n" + body + ("\n" + rest if rest else ""))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--target", default="armhf", choices=sorted(TARGETS))
    ap.add_argument("--markdown", help="write the tables to this file")
    ap.add_argument("--results", action="store_true",
                    help="put the tables in bench/RESULTS.md, after the x86 figures")
    ap.add_argument("--levels", default=",".join(map(str, LEVELS)))
    ap.add_argument("--conv", action="append", metavar="IN:OUT",
                    help="only this conversion (repeatable)")
    ap.add_argument("--channels", type=int, default=1,
                    help="interleaved channels through the ALSA module's entry (default: mono)")
    ap.add_argument("--drift", action="store_true",
                    help="the drift case instead: a ratio change before every stereo period")
    args = ap.parse_args()
    if args.drift:
        main_drift(args)
        return
    levels = [int(x) for x in args.levels.split(",")]
    if args.conv:
        CONVERSIONS[:] = [tuple(int(x) for x in c.split(":")) for c in args.conv]
    t = TARGETS[args.target]
    with tempfile.TemporaryDirectory() as work:
        build = Build(args.target, work)
        results = {}
        for rates in CONVERSIONS:
            for q in levels:
                for v in VARIANTS:
                    results[rates, q, v] = analyse(build, v, rates, q, work, args.channels)
                    sys.stderr.write("%s %d->%d q%d %s done\n" % (args.target, *rates, q, v))
    roof = {core: roofline(args.target, core) for core in t["cores"]}
    text = report(args.target, results, roof, levels, args.channels)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)
    if args.results:
        section = args.target if args.channels == 1 else "%s-%dch" % (args.target, args.channels)
        update_results(os.path.join(ROOT, "bench", "RESULTS.md"), section, text)


def main_drift(args):
    levels = [int(x) for x in args.levels.split(",")] if args.levels != ",".join(
        map(str, LEVELS)) else DRIFT_LEVELS
    with tempfile.TemporaryDirectory() as work:
        build = Build(args.target, work, driver="drift_drive")
        results = {}
        for q in levels:
            for mode in DRIFT_RUNS:
                for v in (["neon"] if mode == "cold" else VARIANTS):
                    results[q, mode, v] = analyse_drift(build, v, q, mode, work)
                    sys.stderr.write("%s drift q%d %s %s done\n" % (args.target, q, mode, v))
    text = drift_report(args.target, results)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)
    if args.results:
        update_results(os.path.join(ROOT, "bench", "RESULTS.md"), args.target + "-drift", text)


def report(target, results, roof, levels, channels=1):
    t = TARGETS[target]
    cores = t["cores"]
    best = {c: {kind: max(v for k, v in roof[c].items() if k.startswith(kind))
                for kind in ("NEON", "scalar")} for c in cores}
    main_core = "cortex-a72"
    out = []
    out.append("Target %s (%s, as the preset compiles it), llvm-mca %s.\n" % (
        target, t["triple"], run(["llvm-mca", "--version"]).split("version")[1].split()[0]))
    out.append("Roofline, MACs per cycle of hand-written 16-bit multiply-accumulate loops:\n")
    out.append("| loop | " + " | ".join(cores) + " |")
    out.append("|---|" + "---|" * len(cores))
    for name in ROOFLINE[target]:
        out.append("| %s | %s |" % (name, " | ".join("%.2f" % roof[c][name] for c in cores)))
    out.append("")
    stream = "Mono int16"
    if channels > 1:
        stream = "%d interleaved int16 channels (the ALSA module's entry)" % channels
    out.append(stream + ", per output word: dynamic instructions under QEMU (the whole "
               "entry, the kernel, the kernel as composed), multiply-adds in the inner loop "
               "(composed, and counted under QEMU), modeled %s cycles and Mfps at %.1f GHz, "
               "and the inner loop's MACs per cycle (its share of the best roofline loop of "
               "its kind):\n" % (main_core, CLOCK_GHZ))
    out.append("| conversion | quality | taps, table | variant | insn entry | insn kernel | "
               "insn composed | loop MACs (counted) | cycles | Mfps | NEON/scalar | "
               "loop MACs/cycle (eff.) |")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for rates in CONVERSIONS:
        for q in levels:
            rs = results[rates, q, "scalar"]
            for v in VARIANTS:
                r = results[rates, q, v]
                c = r["cores"][main_core]
                speedup = ""
                if v == "neon":
                    speedup = "%.1fx" % (rs["cores"][main_core]["cycles"] / c["cycles"])
                kind = "NEON" if v == "neon" else "scalar"
                eff = ("%.2f (%d%%)" % (c["loop_rate"], round(100 * c["loop_rate"] /
                                                                best[main_core][kind]))
                       if c["loop_rate"] else "no loop")
                out.append("| %d→%d | %d | %d, %s | %s | %.0f | %.0f | %.0f | %.0f (%.0f) | "
                           "%.1f | %.1f | %s | %s |" % (
                               rates[0], rates[1], q, r["filt_len"],
                               "direct" if r["direct"] else "interpolated", v, r["insn_total"],
                               r["insn_kernel"], r["insn_composed"], r["in_loop"],
                               r["loop_macs_measured"], c["cycles"],
                               1e3 * CLOCK_GHZ / c["cycles"], speedup, eff))
    if channels > 1:
        out.append("")
        out.append("Modeled CPU time per second of output (%d channels at the output rate), "
                   "%s at %.1f GHz, in ms: the kernel's cycles only (not the entry's copies, "
                   "nor cache misses):\n" % (channels, main_core, CLOCK_GHZ))
        out.append("| conversion | quality | scalar | NEON |")
        out.append("|---|---|---|---|")
        for rates in CONVERSIONS:
            for q in levels:
                cost = ["%.1f" % (results[rates, q, v]["cores"][main_core]["cycles"] * rates[1] *
                                  channels / (CLOCK_GHZ * 1e6)) for v in VARIANTS]
                out.append("| %d→%d | %d | %s |" % (rates[0], rates[1], q, " | ".join(cost)))
    out.append("")
    out.append("Modeled cycles per output word on every core, scalar / NEON (NEON/scalar):\n")
    out.append("| conversion | quality | " + " | ".join(cores) + " |")
    out.append("|---|---|" + "---|" * len(cores))
    for rates in CONVERSIONS:
        for q in levels:
            cells = []
            for core in cores:
                s = results[rates, q, "scalar"]["cores"][core]["cycles"]
                n = results[rates, q, "neon"]["cores"][core]["cycles"]
                cells.append("%.0f / %.1f (%.1fx)" % (s, n, s / n))
            out.append("| %d→%d | %d | %s |" % (rates[0], rates[1], q, " | ".join(cells)))
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    main()
