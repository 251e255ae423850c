"""Executable reference model of libvelmodsp, written independently of the
library's sources, operation by operation.

Every single-precision step uses numpy.float32 (each operation rounds to
single), every double step uses Python floats or float64 arrays, and all
rate, position and sum arithmetic is done on Python integers with explicit
32-bit wrapping where the library wraps.  Dot products are formed in int64,
which is exact for Q15 products and the filter lengths used here, and are
then wrapped to 32 bits, which gives the same value as adding the products
with 32-bit wrap-around in any order.

The model mirrors the C interface: buffers are numpy arrays with an element
offset standing in for a pointer, counts are plain integers (None stands for
a null pointer), and every entry returns (code, *in_len, *out_len) where the
C function would write the counts back.
"""

import math

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view

F32 = np.float32
F64 = np.float64

RESAMPLER_ERR_SUCCESS = 0
RESAMPLER_ERR_ALLOC_FAILED = 1
RESAMPLER_ERR_BAD_STATE = 2
RESAMPLER_ERR_INVALID_ARG = 3
RESAMPLER_ERR_PTR_OVERLAP = 4
RESAMPLER_ERR_OVERFLOW = 5
RESAMPLER_ERR_MAX_ERROR = 6

ERROR_TEXTS = {
    0: "Success.",
    1: "Memory allocation failed.",
    2: "Bad resampler state.",
    3: "Invalid argument.",
    4: "Input and output buffers overlap.",
}
UNKNOWN_ERROR_TEXT = "Unknown error. Bad error code or strange version mismatch."

U32_MAX = 0xFFFFFFFF
INT32_MAX = 0x7FFFFFFF
# A single kernel run (pass or drain) of the 16-bit entry is offered at most
# this much output room, so huge caller counts stay positive in the kernel's
# signed tests.
MAX_KERNEL_ROOM = INT32_MAX
FLOAT_STACK_WORDS = 1024


def u32(v):
    return v & U32_MAX


def s32(v):
    v &= U32_MAX
    return v - (1 << 32) if v & 0x80000000 else v


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def wrap32_array(a):
    """int64 array reduced to signed 32 bits (two's-complement wrap)."""
    return ((a + (1 << 31)) & U32_MAX) - (1 << 31)


def strerror(err):
    return ERROR_TEXTS.get(err, UNKNOWN_ERROR_TEXT)


# ---------------------------------------------------------------------------
# Kaiser window tables


def bessel_i0(x):
    """Modified Bessel function of order zero by its power series, summed in
    double until a term no longer changes the sum."""
    total = 1.0
    term = 1.0
    half = x / 2.0
    k = 1
    while True:
        term *= (half / k) * (half / k)
        new_total = total + term
        if new_total == total:
            return total
        total = new_total
        k += 1


def kaiser_table(beta, oversample, last_two, override=None):
    entries = []
    i0_beta = bessel_i0(beta)
    for k in range(oversample + 2):
        u = (k - 1) / oversample
        value = bessel_i0(beta * math.sqrt(max(0.0, 1.0 - u * u))) / i0_beta
        entries.append(round(value, 8))
    entries[1] = 1.0
    if override is not None:
        index, value = override
        entries[index] = value
    entries.extend(last_two)
    return np.array(entries, dtype=F64)


class FuncDef:
    def __init__(self, name, table, oversample):
        self.name = name
        self.table = table
        self.oversample = oversample


kaiser6_funcdef = FuncDef("kaiser6", kaiser_table(6.0, 32, (0.00752, 0.0)), 32)
kaiser8_funcdef = FuncDef("kaiser8", kaiser_table(8.0, 32, (0.0005, 0.0)), 32)
kaiser10_funcdef = FuncDef("kaiser10", kaiser_table(10.0, 32, (0.0, 0.0)), 32)
kaiser12_funcdef = FuncDef(
    "kaiser12", kaiser_table(12.0, 64, (0.00001, 0.0), override=(65, 0.0000527734)), 64
)

# base_length, oversample, downsample_bandwidth, upsample_bandwidth, window
quality_map = [
    (8, 4, F32(0.83), F32(0.86), kaiser6_funcdef),
    (16, 4, F32(0.85), F32(0.88), kaiser6_funcdef),
    (32, 4, F32(0.882), F32(0.91), kaiser6_funcdef),
    (48, 8, F32(0.895), F32(0.917), kaiser8_funcdef),
    (64, 8, F32(0.921), F32(0.94), kaiser8_funcdef),
    (80, 16, F32(0.922), F32(0.94), kaiser10_funcdef),
    (96, 16, F32(0.94), F32(0.945), kaiser10_funcdef),
    (128, 16, F32(0.95), F32(0.95), kaiser10_funcdef),
    (160, 16, F32(0.96), F32(0.96), kaiser10_funcdef),
    (192, 32, F32(0.968), F32(0.968), kaiser12_funcdef),
    (256, 32, F32(0.975), F32(0.975), kaiser12_funcdef),
]


# ---------------------------------------------------------------------------
# Windowed sinc


def word_from_double(v):
    if v < -32767.0:
        return -32768
    if v > 32766.0:
        return 32767
    return int(math.trunc(v))


def word_from_double_array(v):
    return np.where(v < -32767.0, -32768, np.where(v > 32766.0, 32767, np.trunc(v))).astype(
        np.int64
    )


def compute_func(x, func):
    """Scalar window interpolation; x is a numpy.float32."""
    y = F32(func.oversample) * x
    ind = int(np.floor(y))
    frac = y - F32(ind)
    frac_2 = frac * frac
    frac_3 = frac * frac_2
    interp3 = 0.1666666667 * float(frac_3 - frac)
    interp2 = float(frac + F32(0.5) * (frac_2 - frac_3))
    interp0 = (0.5 * float(frac_2) + (-0.3333333333) * float(frac)) - 0.1666666667 * float(frac_3)
    interp1 = ((1.0 - interp3) - interp2) - interp0
    t = func.table
    return ((interp0 * t[ind] + interp1 * t[ind + 1]) + interp2 * t[ind + 2]) + interp3 * t[ind + 3]


def compute_func_array(x, func):
    """compute_func over a float32 array, the same operations element-wise."""
    y = F32(func.oversample) * x
    ind = np.floor(y).astype(np.int64)
    frac = y - ind.astype(F32)
    frac_2 = frac * frac
    frac_3 = frac * frac_2
    interp3 = 0.1666666667 * (frac_3 - frac).astype(F64)
    interp2 = (frac + F32(0.5) * (frac_2 - frac_3)).astype(F64)
    interp0 = (0.5 * frac_2.astype(F64) + (-0.3333333333) * frac.astype(F64)) - (
        0.1666666667 * frac_3.astype(F64)
    )
    interp1 = ((1.0 - interp3) - interp2) - interp0
    t = func.table
    return ((interp0 * t[ind] + interp1 * t[ind + 1]) + interp2 * t[ind + 2]) + interp3 * t[ind + 3]


SINC_SMALL_X = F32(1e-6)


def sinc(cutoff, x, n, func):
    """Scalar coefficient; cutoff and x are numpy.float32, n a signed int."""
    fabs_x = F32(abs(x))
    if fabs_x < SINC_SMALL_X:
        return word_from_double(math.ldexp(float(cutoff), 15))
    half_filt_len = F32(n >> 1)
    if fabs_x > half_filt_len:
        return 0
    xx = cutoff * x
    pi_xx = F32(math.pi * float(xx))
    s = math.sin(float(pi_xx))
    w = compute_func(fabs_x / half_filt_len, func)
    tmp = ((float(cutoff) * s) / float(pi_xx)) * w
    return word_from_double(math.ldexp(tmp, 15))


def sinc_array(cutoff, x, n, func):
    """sinc over a float32 array of positions; returns int64 words."""
    x = np.asarray(x, dtype=F32)
    fabs_x = np.abs(x)
    out = np.zeros(x.shape, dtype=np.int64)
    small = fabs_x < SINC_SMALL_X
    half_filt_len = F32(n >> 1)
    normal = ~small & ~(fabs_x > half_filt_len)
    out[small] = word_from_double(math.ldexp(float(cutoff), 15))
    xn = x[normal]
    if xn.size:
        xx = cutoff * xn
        pi_xx = (math.pi * xx.astype(F64)).astype(F32)
        s = np.array([math.sin(v) for v in pi_xx.astype(F64).tolist()], dtype=F64)
        w = compute_func_array(fabs_x[normal] / half_filt_len, func)
        tmp = ((float(cutoff) * s) / pi_xx.astype(F64)) * w
        out[normal] = word_from_double_array(tmp * 32768.0)  # ldexp by 15: exact
    return out


# ---------------------------------------------------------------------------
# Integer helpers


def compute_gcd(a, b):
    while b != 0:
        a, b = b, a % b
    return a


def multiply_frac(value, num, den):
    """Returns (code, floor(value * num / den)) with only 32-bit steps."""
    major = value // den
    remain = value % den
    if remain > U32_MAX // num or major > U32_MAX // num:
        return RESAMPLER_ERR_OVERFLOW, None
    if major * num > U32_MAX - (remain * num) // den:
        return RESAMPLER_ERR_OVERFLOW, None
    return RESAMPLER_ERR_SUCCESS, (remain * num) // den + major * num


def q15_output(s):
    """Q15 output rule over an int64 array of signed 32-bit sums."""
    return np.where(
        s >= 1073709056, 32767, np.where(s <= -1073709056, -32767, (s + 16384) >> 15)
    ).astype(np.int64)


def cubic_coef(x):
    """Interpolation weights for Q15 fractions (int64 array); shape (n, 4)."""
    x = np.asarray(x, dtype=np.int64)
    x2 = (x * x + 16384) >> 15
    x3 = (x * x2 + 16384) >> 15
    i0 = ((x3 - x) * 5461 + 16384) >> 15
    i1 = x + ((x2 - x3) >> 1)
    i3 = (16384 * x2 - 10922 * x - 5461 * x3 + 16384) >> 15
    s = i0 + i1 + i3
    v = 32767 - s
    i2 = np.where(v == 32767, v, v + 1)
    w = np.stack([i0, i1, i2, i3], axis=-1)
    return ((w + 0x8000) & 0xFFFF) - 0x8000


def fraction_bias(den_rate):
    return s16(den_rate) >> 1


def split_phase(samp_frac_num, den_rate, oversample):
    """(offset, frac) of the interpolating kernel for one position."""
    p = oversample * samp_frac_num
    offset = p // den_rate
    rem = p - offset * den_rate
    num = fraction_bias(den_rate) + 32768 * rem
    frac = 0 if num < 0 else num // den_rate
    return offset, frac


# ---------------------------------------------------------------------------
# The resampler object

KERNEL_DIRECT = "direct"
KERNEL_INTERPOLATE = "interpolate"
KERNEL_ZERO = "zero"

# Rows per batch in the vectorised kernels, chosen to bound temporary memory.
_BATCH_ELEMENTS = 1 << 21


class Resampler:
    def __init__(self, nb_channels):
        self.in_rate = 0
        self.out_rate = 0
        self.num_rate = 0
        self.den_rate = 0
        self.quality = -1
        self.nb_channels = nb_channels
        self.filt_len = 0
        self.mem_alloc_size = 0
        self.buffer_size = 160
        self.int_advance = 0
        self.frac_advance = 0
        self.cutoff = F32(1.0)
        self.oversample = 0
        self.initialised = 0
        self.started = 0
        self.last_sample = [0] * nb_channels
        self.samp_frac_num = [0] * nb_channels
        self.magic_samples = [0] * nb_channels
        self.mem = np.zeros(0, dtype=np.int16)
        self.sinc_table = np.zeros(0, dtype=np.int64)
        self.sinc_table_length = 0
        self.resampler_ptr = None
        self.in_stride = 1
        self.out_stride = 1
        self._interp_coefs = None

    # -- creation --------------------------------------------------------

    @classmethod
    def init_frac(cls, nb_channels, ratio_num, ratio_den, in_rate, out_rate, quality):
        """Returns (object or None, err)."""
        if nb_channels == 0 or ratio_num == 0 or ratio_den == 0 or u32(quality) > 10:
            return None, RESAMPLER_ERR_INVALID_ARG
        st = cls(nb_channels)
        st.set_quality(quality)
        st.set_rate_frac(ratio_num, ratio_den, in_rate, out_rate)
        filter_err = st.update_filter()
        if filter_err != RESAMPLER_ERR_SUCCESS:
            return None, filter_err
        st.initialised = 1
        return st, RESAMPLER_ERR_SUCCESS

    @classmethod
    def init(cls, nb_channels, in_rate, out_rate, quality):
        return cls.init_frac(nb_channels, in_rate, out_rate, in_rate, out_rate, quality)

    # -- settings ----------------------------------------------------------

    def set_rate_frac(self, ratio_num, ratio_den, in_rate, out_rate):
        if ratio_num == 0 or ratio_den == 0:
            return RESAMPLER_ERR_INVALID_ARG
        # The advance per output is a signed 32-bit whole part: a live object
        # refuses a ratio that cannot be represented.
        if self.initialised and ratio_num // ratio_den >= (1 << 31):
            return RESAMPLER_ERR_INVALID_ARG
        if (
            in_rate == self.in_rate
            and out_rate == self.out_rate
            and ratio_num == self.num_rate
            and ratio_den == self.den_rate
        ):
            return RESAMPLER_ERR_SUCCESS
        old_den = self.den_rate
        self.in_rate = in_rate
        self.out_rate = out_rate
        fact = compute_gcd(ratio_num, ratio_den)
        self.num_rate = ratio_num // fact
        self.den_rate = ratio_den // fact
        if old_den:
            for c in range(self.nb_channels):
                err, value = multiply_frac(self.samp_frac_num[c], self.den_rate, old_den)
                if err != RESAMPLER_ERR_SUCCESS:
                    self._enter_overflow_silence(old_den, c)
                    return RESAMPLER_ERR_OVERFLOW
                self.samp_frac_num[c] = value
                if value >= self.den_rate:
                    self.samp_frac_num[c] = self.den_rate - 1
        if self.initialised:
            return self.update_filter()
        return RESAMPLER_ERR_SUCCESS

    def _enter_overflow_silence(self, old_den, first):
        # The change is reported as failed, but the stream keeps its timing:
        # the fractions from the failing channel on are carried over exactly
        # (beyond 32 bits), the advances become the new ratio's, and the
        # silent kernel runs at it until an update succeeds.
        for c in range(first, self.nb_channels):
            self.samp_frac_num[c] = min(
                self.samp_frac_num[c] * self.den_rate // old_den, self.den_rate - 1
            )
        self.int_advance = self.num_rate // self.den_rate
        self.frac_advance = self.num_rate % self.den_rate
        self.resampler_ptr = KERNEL_ZERO

    def set_rate(self, in_rate, out_rate):
        return self.set_rate_frac(in_rate, out_rate, in_rate, out_rate)

    def set_quality(self, quality):
        if u32(quality) > 10:
            return RESAMPLER_ERR_INVALID_ARG
        if quality == self.quality:
            return RESAMPLER_ERR_SUCCESS
        self.quality = quality
        if self.initialised:
            return self.update_filter()
        return RESAMPLER_ERR_SUCCESS

    # -- filter design -----------------------------------------------------

    def _filter_failed(self, old_length):
        self.filt_len = old_length
        self.resampler_ptr = KERNEL_ZERO
        return RESAMPLER_ERR_ALLOC_FAILED

    def _grow_table(self, needed):
        if self.sinc_table_length < needed:
            table = np.zeros(needed, dtype=np.int64)
            table[: self.sinc_table.size] = self.sinc_table
            self.sinc_table = table
            self.sinc_table_length = needed

    def update_filter(self):
        old_length = self.filt_len
        old_alloc_size = self.mem_alloc_size
        num, den = self.num_rate, self.den_rate
        self.int_advance = num // den
        self.frac_advance = num % den
        base_length, oversample, down_bw, up_bw, window = quality_map[self.quality]
        self.filt_len = base_length
        self.oversample = oversample
        if num > den:
            self.cutoff = (F32(den) * down_bw) / F32(num)
            err, scaled = multiply_frac(base_length, num, den)
            if err != RESAMPLER_ERR_SUCCESS:
                return self._filter_failed(old_length)
            self.filt_len = u32((u32(scaled - 1) & ~7 & U32_MAX) + 8)
            if self.filt_len == 0:
                return self._filter_failed(old_length)
            for shift in (1, 2, 3, 4):
                if num > u32(den << shift):
                    self.oversample >>= 1
            if self.oversample == 0:
                self.oversample = 1
        else:
            self.cutoff = up_bw
        n = self.filt_len
        os_ = self.oversample
        use_direct = u32(n * den) <= u32(n * os_ + 8) and 0x3FFFFFFF // den >= n
        if use_direct:
            self._grow_table(u32(n * den))
            taps = (np.arange(n, dtype=np.int64) + 1 - n // 2).astype(F32)
            phases = np.arange(den, dtype=np.int64).astype(F32) / F32(den)
            x = (taps[None, :] - phases[:, None]).reshape(-1)
            self.sinc_table[: n * den] = sinc_array(self.cutoff, x, n, window)
            self.resampler_ptr = KERNEL_DIRECT
        else:
            if 0x3FFFFFF7 // os_ < n:
                return self._filter_failed(old_length)
            self._grow_table(u32(n * os_ + 8))
            i = np.arange(-4, os_ * n + 4, dtype=np.int64)
            x = i.astype(F32) / F32(os_) - F32(n // 2)
            self.sinc_table[: n * os_ + 8] = sinc_array(self.cutoff, x, n, window)
            self.resampler_ptr = KERNEL_INTERPOLATE
            self._interp_coefs = None
        min_alloc_size = u32(n - 1 + self.buffer_size)
        if min_alloc_size > self.mem_alloc_size:
            if min_alloc_size > 0x3FFFFFFF // self.nb_channels:
                return self._filter_failed(old_length)
            mem = np.zeros(self.nb_channels * min_alloc_size, dtype=np.int16)
            mem[: self.mem.size] = self.mem  # realloc keeps the old contents in place
            self.mem = mem
            self.mem_alloc_size = min_alloc_size
        # A fraction left in old units by a failed rescaling is brought into
        # range as soon as a real filter is installed.
        for c in range(self.nb_channels):
            if self.samp_frac_num[c] >= den:
                self.samp_frac_num[c] = den - 1
        if not self.started:
            self.mem[:] = 0
            return RESAMPLER_ERR_SUCCESS
        if n > old_length:
            self._realign_grow(old_length, old_alloc_size)
        elif n < old_length:
            self._realign_shrink(old_length)
        return RESAMPLER_ERR_SUCCESS

    # -- history re-alignment ---------------------------------------------

    def _realign_grow(self, old_length, old_alloc_size):
        mem = self.mem
        length = self.filt_len
        for i in range(self.nb_channels - 1, -1, -1):
            start = i * self.mem_alloc_size
            old_start = i * old_alloc_size
            magic = self.magic_samples[i]
            olen = old_length + 2 * magic
            count = old_length + magic - 1
            if count > 0:
                moved = mem[old_start : old_start + count].copy()
                mem[start + magic : start + magic + count] = moved
            mem[start : start + magic] = 0
            self.magic_samples[i] = 0
            if olen < length:
                shift = length - olen
                if olen > 1:
                    moved = mem[start : start + olen - 1].copy()
                    mem[start + shift : start + shift + olen - 1] = moved
                mem[start : start + shift] = 0
                self.last_sample[i] = min(self.last_sample[i] + shift // 2, INT32_MAX)
            else:
                d = (olen - length) // 2
                count = length - 1 + d
                mem[start : start + count] = mem[start + d : start + d + count].copy()
                self.magic_samples[i] = d

    def _realign_shrink(self, old_length):
        mem = self.mem
        length = self.filt_len
        for i in range(self.nb_channels):
            start = i * self.mem_alloc_size
            old_magic = self.magic_samples[i]
            d = (old_length - length) // 2
            self.magic_samples[i] = d
            count = length - 1 + d + old_magic
            mem[start : start + count] = mem[start + d : start + d + count].copy()
            self.magic_samples[i] = d + old_magic

    # -- kernels -----------------------------------------------------------

    def _positions(self, ch, in_len, out_len):
        """Walks the channel position like the kernels' common loop; returns
        the (last_sample, samp_frac_num) of every word to write."""
        last_sample = self.last_sample[ch]
        frac = self.samp_frac_num[ch]
        limit_in = s32(in_len)
        limit_out = s32(out_len)
        den = self.den_rate
        int_adv = self.int_advance
        frac_adv = self.frac_advance
        carry_at = u32(den - frac_adv)
        ls_list = []
        fr_list = []
        n = 0
        while last_sample < limit_in and n < limit_out:
            ls_list.append(last_sample)
            fr_list.append(frac)
            n += 1
            # The carry is tested before adding, so no bit is lost for any
            # 32-bit denominator.
            if frac >= carry_at:
                frac = u32(frac + frac_adv - den)
                last_sample += int_adv + 1
            else:
                frac = u32(frac + frac_adv)
                last_sample += int_adv
            if last_sample > INT32_MAX:
                last_sample = INT32_MAX
        self.last_sample[ch] = last_sample
        self.samp_frac_num[ch] = frac
        return np.array(ls_list, dtype=np.int64), np.array(fr_list, dtype=np.int64)

    def _interp_coef_matrix(self):
        if self._interp_coefs is None:
            n, os_ = self.filt_len, self.oversample
            j = np.arange(n, dtype=np.int64)
            off = np.arange(os_, dtype=np.int64)
            k = np.arange(4, dtype=np.int64)
            idx = (j[None, None, :] + 1) * os_ - off[:, None, None] + 2 + k[None, :, None]
            self._interp_coefs = self.sinc_table[idx]  # (oversample, 4, filt_len)
        return self._interp_coefs

    def run_kernel(self, ch, region, in_len, out, out_pos, out_len):
        """Runs the installed kernel; returns the number of words written."""
        ls, fr = self._positions(ch, in_len, out_len)
        count = ls.size
        if count == 0:
            return 0
        if self.resampler_ptr == KERNEL_ZERO:
            words = np.zeros(count, dtype=np.int64)
        else:
            n = self.filt_len
            windows_all = sliding_window_view(region.astype(np.int64), n)
            batch = max(1, _BATCH_ELEMENTS // (4 * n))
            words = np.empty(count, dtype=np.int64)
            if self.resampler_ptr == KERNEL_DIRECT:
                rows = self.sinc_table[: n * self.den_rate].reshape(self.den_rate, n)
                for b in range(0, count, batch):
                    w = windows_all[ls[b : b + batch]]
                    c = rows[fr[b : b + batch]]
                    sums = wrap32_array(np.einsum("ij,ij->i", w, c))
                    words[b : b + batch] = q15_output(sums)
            else:
                coefs = self._interp_coef_matrix()
                den, os_ = self.den_rate, self.oversample
                p = fr * os_
                offset = p // den
                rem = p - offset * den
                numer = fraction_bias(den) + 32768 * rem
                frac = np.where(numer < 0, 0, numer // den)
                interp = cubic_coef(frac)
                for b in range(0, count, batch):
                    w = windows_all[ls[b : b + batch]]
                    c = coefs[offset[b : b + batch]]
                    accum = wrap32_array(np.einsum("ij,ikj->ik", w, c))
                    terms = (interp[b : b + batch] * accum) >> 15
                    sums = wrap32_array(terms.sum(axis=1))
                    words[b : b + batch] = q15_output(sums)
        idx = out_pos + np.arange(count, dtype=np.int64) * s32(self.out_stride)
        out[idx] = words
        return count

    # -- pump and drain ----------------------------------------------------

    def _region(self, ch):
        start = ch * self.mem_alloc_size
        return self.mem[start : start + self.mem_alloc_size]

    def process_native(self, ch, in_len, out, out_pos, out_len):
        """Returns (consumed, written)."""
        region = self._region(ch)
        self.started = 1
        written = self.run_kernel(ch, region, in_len, out, out_pos, out_len)
        if self.last_sample[ch] < s32(in_len):
            in_len = self.last_sample[ch]
        self.last_sample[ch] -= in_len
        n = self.filt_len
        region[0 : n - 1] = region[in_len : in_len + n - 1].copy()
        return in_len, written

    def magic(self, ch, out, out_pos, out_len):
        """Drains leftover samples; returns the number of words written."""
        tmp_in_len = self.magic_samples[ch]
        n = self.filt_len
        consumed, written = self.process_native(ch, tmp_in_len, out, out_pos, out_len)
        self.magic_samples[ch] = u32(self.magic_samples[ch] - consumed)
        rest = self.magic_samples[ch]
        if rest:
            region = self._region(ch)
            region[n - 1 : n - 1 + rest] = region[n - 1 + consumed : n - 1 + consumed + rest].copy()
        return written

    # -- processing entries ------------------------------------------------

    @staticmethod
    def _checked_counts(in_len, out, out_len):
        if in_len is None or out_len is None or (out is None and out_len > 0):
            return False
        return True

    def _invalid(self, in_len, out_len):
        return (
            RESAMPLER_ERR_INVALID_ARG,
            None if in_len is None else 0,
            None if out_len is None else 0,
        )

    def _result(self):
        if self.resampler_ptr == KERNEL_ZERO:
            return RESAMPLER_ERR_ALLOC_FAILED
        return RESAMPLER_ERR_SUCCESS

    def process_int(self, ch, inp, in_off, in_len, out, out_off, out_len):
        if not self._checked_counts(in_len, out, out_len) or ch >= self.nb_channels:
            return self._invalid(in_len, out_len)
        ilen, olen = in_len, out_len
        istride = s32(self.in_stride)
        n = self.filt_len
        xlen = u32(self.mem_alloc_size - (n - 1))
        out_pos = out_off
        in_pos = in_off
        if self.magic_samples[ch]:
            written = self.magic(ch, out, out_pos, min(olen, MAX_KERNEL_ROOM))
            olen -= written
            out_pos += written * s32(self.out_stride)
        if not self.magic_samples[ch]:
            region = self._region(ch)
            while ilen and olen:
                ichunk = min(ilen, xlen)
                ochunk = min(olen, MAX_KERNEL_ROOM)
                if inp is not None:
                    idx = in_pos + np.arange(ichunk, dtype=np.int64) * istride
                    region[n - 1 : n - 1 + ichunk] = inp[idx]
                else:
                    region[n - 1 : n - 1 + ichunk] = 0
                consumed, written = self.process_native(ch, ichunk, out, out_pos, ochunk)
                ilen -= consumed
                olen -= written
                out_pos += written * s32(self.out_stride)
                if inp is not None:
                    in_pos += consumed * istride
        return self._result(), in_len - ilen, out_len - olen

    @staticmethod
    def float_to_words(values):
        v = np.asarray(values, dtype=F32)
        with np.errstate(invalid="ignore"):
            t = np.where(np.isnan(v), F32(0), np.trunc(v))
            w = np.where(v < F32(-32767.0), -32768, np.where(v > F32(32766.0), 32767, t))
        return w.astype(np.int64).astype(np.int16)

    def process_float(self, ch, inp, in_off, in_len, out, out_off, out_len):
        if not self._checked_counts(in_len, out, out_len) or ch >= self.nb_channels:
            return self._invalid(in_len, out_len)
        istride_save = s32(self.in_stride)
        ostride_save = s32(self.out_stride)
        ilen, olen = in_len, out_len
        n = self.filt_len
        xlen = u32(self.mem_alloc_size - (n - 1))
        istride_idx = 0
        ostride_idx = 0
        self.out_stride = 1
        region = self._region(ch)
        ystack = np.zeros(FLOAT_STACK_WORDS, dtype=np.int16)
        while ilen and olen:
            ichunk = min(ilen, xlen)
            ochunk = min(olen, FLOAT_STACK_WORDS)
            omagic = 0
            if self.magic_samples[ch]:
                omagic = self.magic(ch, ystack, 0, ochunk)
                ochunk -= omagic
                olen -= omagic
            if not self.magic_samples[ch]:
                if inp is not None:
                    idx = in_off + istride_idx + np.arange(ichunk, dtype=np.int64) * istride_save
                    region[n - 1 : n - 1 + ichunk] = self.float_to_words(inp[idx])
                else:
                    region[n - 1 : n - 1 + ichunk] = 0
                ichunk, ochunk = self.process_native(ch, ichunk, ystack, omagic, ochunk)
            else:
                ichunk = 0
                ochunk = 0
            total = omagic + ochunk
            if total:
                idx = out_off + ostride_idx + np.arange(total, dtype=np.int64) * ostride_save
                out[idx] = ystack[:total].astype(F32)
            ilen -= ichunk
            olen -= ochunk
            ostride_idx += total * ostride_save
            if inp is not None:
                istride_idx += ichunk * istride_save
        self.out_stride = u32(ostride_save)
        return self._result(), in_len - ilen, out_len - olen

    def _process_interleaved(self, entry, inp, in_off, in_len, out, out_off, out_len):
        if not self._checked_counts(in_len, out, out_len):
            return self._invalid(in_len, out_len)
        bak_out_len, bak_in_len = out_len, in_len
        istride_save, ostride_save = self.in_stride, self.out_stride
        self.in_stride = self.nb_channels
        self.out_stride = self.nb_channels
        for i in range(self.nb_channels):
            _, in_len, out_len = entry(
                i,
                inp,
                0 if inp is None else in_off + i,
                bak_in_len,
                out,
                0 if out is None else out_off + i,
                bak_out_len,
            )
        self.in_stride, self.out_stride = istride_save, ostride_save
        return self._result(), in_len, out_len

    def process_interleaved_int(self, inp, in_off, in_len, out, out_off, out_len):
        return self._process_interleaved(
            self.process_int, inp, in_off, in_len, out, out_off, out_len
        )

    def process_interleaved_float(self, inp, in_off, in_len, out, out_off, out_len):
        return self._process_interleaved(
            self.process_float, inp, in_off, in_len, out, out_off, out_len
        )

    # -- queries and controls ----------------------------------------------

    def get_rate(self):
        return self.in_rate, self.out_rate

    def get_ratio(self):
        return self.num_rate, self.den_rate

    def get_quality(self):
        return self.quality

    def set_input_stride(self, stride):
        self.in_stride = u32(stride)

    def get_input_stride(self):
        return u32(self.in_stride)

    def set_output_stride(self, stride):
        self.out_stride = u32(stride)

    def get_output_stride(self):
        return u32(self.out_stride)

    def get_input_latency(self):
        return s32(self.filt_len // 2)

    def get_output_latency(self):
        total = u32(u32((self.filt_len // 2) * self.den_rate) + self.num_rate // 2)
        return s32(total // self.num_rate)

    def skip_zeros(self):
        half = self.filt_len // 2
        for c in range(self.nb_channels):
            self.last_sample[c] = s32(half)
        return RESAMPLER_ERR_SUCCESS

    def reset_mem(self):
        for c in range(self.nb_channels):
            self.last_sample[c] = 0
        for c in range(self.nb_channels):
            self.magic_samples[c] = 0
        for c in range(self.nb_channels):
            self.samp_frac_num[c] = 0
        for c in range(self.nb_channels):
            start = c * self.mem_alloc_size
            self.mem[start : start + self.filt_len - 1] = 0
        return RESAMPLER_ERR_SUCCESS


# ---------------------------------------------------------------------------
# Self-checks of the model against known values


def self_check():
    """Raises AssertionError when the model disagrees with a known value
    (window table entries, coefficients, weights, rounding examples);
    returns the number of checks made."""
    checks = 0

    def expect(what, got, want):
        nonlocal checks
        checks += 1
        if got != want:
            raise AssertionError(f"model self-check {what}: got {got!r}, want {want!r}")

    telling = [
        (kaiser6_funcdef, 0.99733006, 17, 0.48295561, 33, 0.01487334, (0.00752, 0.0)),
        (kaiser8_funcdef, 0.99635258, 17, 0.36897272, 33, 0.00233883, (0.0005, 0.0)),
        (kaiser10_funcdef, 0.99537781, 17, 0.28205962, 33, 0.00035515, (0.0, 0.0)),
        (kaiser12_funcdef, 0.99859849, 33, 0.21567274, 65, 0.0000527734, (0.00001, 0.0)),
    ]
    for func, e0, ihalf, vhalf, ione, vone, last in telling:
        t = func.table
        expect(f"{func.name} size", t.size, func.oversample + 4)
        expect(f"{func.name}[0]", t[0], e0)
        expect(f"{func.name}[2]", t[2], e0)
        expect(f"{func.name}[1]", t[1], 1.0)
        expect(f"{func.name}[{ihalf}]", t[ihalf], vhalf)
        expect(f"{func.name}[{ione}]", t[ione], vone)
        expect(f"{func.name} last two", (t[-2], t[-1]), last)
    expect("quality_map[4] upsample bandwidth", float(quality_map[4][3]), 0.9399999976158142)

    st, err = Resampler.init(1, 1000, 1000, 4)
    expect("1:1 q4 kernel", st.resampler_ptr, KERNEL_DIRECT)
    expect("1:1 q4 filt_len", st.filt_len, 64)
    expect("1:1 q4 tap 31", int(st.sinc_table[31]), 30801)
    st, err = Resampler.init(1, 44100, 48000, 4)
    expect("147:160 q4 ratio", st.get_ratio(), (147, 160))
    expect("147:160 q4 kernel", st.resampler_ptr, KERNEL_INTERPOLATE)
    expect("147:160 q4 table", st.sinc_table_length, 520)
    expect("147:160 q4 guards", st.sinc_table[[0, 1, 2, 3, 517, 518, 519]].tolist(), [0] * 7)
    expect("147:160 output latency", st.get_output_latency(), 35)
    st, err = Resampler.init(1, 48000, 8000, 4)
    expect("6:1 q4 design", (st.filt_len, st.oversample, st.resampler_ptr), (384, 2, KERNEL_DIRECT))
    expect("6:1 q4 cutoff", st.cutoff, F32(F32(1) * F32(0.921)) / F32(6))
    st, err = Resampler.init_frac(1, 17, 1, 17, 1, 0)
    expect("17:1 q0 oversample", st.oversample, 1)
    st, err = Resampler.init_frac(1, 4294967295, 1, 0, 0, 0)
    expect("scaled length overflow", (st, err), (None, RESAMPLER_ERR_ALLOC_FAILED))

    # Scalar and array coefficient paths agree.
    for quality in (0, 5, 10):
        st, err = Resampler.init(1, 44100, 48000, quality)
        n, os_ = st.filt_len, st.oversample
        for i in range(-4, os_ * n + 4, max(1, (os_ * n) // 97)):
            x = F32(i) / F32(os_) - F32(n // 2)
            want = sinc(st.cutoff, x, n, quality_map[quality][4])
            expect(f"sinc q{quality} entry {i + 4}", int(st.sinc_table[i + 4]), want)

    for x, want in [
        (0, [0, 0, 32767, 0]),
        (1, [0, 1, 32767, 0]),
        (100, [-17, 100, 32718, -33]),
        (8192, [-1280, 8960, 26880, -1792]),
        (16384, [-2048, 18432, 18432, -2048]),
        (24576, [-1792, 26880, 8959, -1279]),
        (32767, [0, 32767, 0, 1]),
    ]:
        expect(f"cubic_coef({x})", cubic_coef([x])[0].tolist(), want)
    for s, want in [
        (16383, 0), (16384, 1), (-16384, 0), (-16385, -1), (1073692671, 32766),
        (1073709055, 32767), (1073709056, 32767), (-1073709055, -32767),
        (-1073709056, -32767), (1 << 30, 32767),
    ]:
        expect(f"q15({s})", int(q15_output(np.array([s]))[0]), want)
    expect("split 160/8/147", split_phase(147, 160, 8), (7, 11469))
    expect("bias 32768", fraction_bias(32768), -16384)
    expect("bias 40000", fraction_bias(40000), -12768)
    expect("bias 65535", fraction_bias(65535), -1)
    expect("bias 65536", fraction_bias(65536), 0)
    expect("bias 96001", fraction_bias(96001), 15232)
    expect("frac 40000/1/1", split_phase(1, 40000, 1), (0, 0))
    expect("multiply_frac 159*147/160", multiply_frac(159, 147, 160), (0, 146))
    expect("multiply_frac 100*441/160", multiply_frac(100, 441, 160), (0, 275))
    expect("multiply_frac 65536*65536/65537", multiply_frac(65536, 65536, 65537)[0],
           RESAMPLER_ERR_OVERFLOW)
    expect("multiply_frac 65535*65536/65537", multiply_frac(65535, 65536, 65537), (0, 65534))
    conversions = [
        (32766.0, 32766), (32766.25, 32767), (-32767.0, -32767), (-32767.25, -32768),
        (-0.5, 0), (np.inf, 32767), (-np.inf, -32768), (np.nan, 0), (32766.5, 32767),
        (32765.5, 32765), (-32767.5, -32768), (-32766.5, -32766), (-1.9, -1), (2.9, 2),
    ]
    words = Resampler.float_to_words([v for v, _ in conversions]).tolist()
    expect("float conversion", words, [w for _, w in conversions])
    return checks
