// The loop that every kernel shares: stop tests, the per-word computation,
// the advance of the channel position, the write-back.  Kernels differ only in
// how they compute one output word, which they pass in as `compute_word`.
//
// The vector kernels include this header from source files compiled for
// other instruction sets; everything here is a template or inline and lives
// in an inline namespace named per instruction set, so that no copy built for
// one set can stand in for another at link time.
#ifndef VELMODSP_KERNEL_LOOP_H
#define VELMODSP_KERNEL_LOOP_H

#include <stddef.h>
#include <string.h>

#include "kernels/kernels.h"
#include "kernels/phase_math.h"
#include "resampler_state.h"

// Forces a kernel's helpers inline: the batch stages only pay when their dot
// products sit in the loop they are called from, and GCC may otherwise leave
// a helper used twice out of line.
#define VELMODSP_KERNEL_INLINE __attribute__((always_inline))

namespace velmo {
inline namespace VELMODSP_KERNEL_ISA {

// Adds a non-negative step to a position, saturating at the largest position.
// Only a silent object with an enormous advance can get there; a real filter
// keeps positions far below it.
inline vlm_int32_t advance_saturating(vlm_int32_t position, vlm_uint32_t step) {
    const vlm_uint32_t room =
        static_cast<vlm_uint32_t>(kInt32Max) - static_cast<vlm_uint32_t>(position);
    return step > room ? kInt32Max : as_signed(static_cast<vlm_uint32_t>(position) + step);
}

// A channel position: the window's offset in the region and the phase.
struct Position {
    vlm_int32_t last_sample;
    vlm_uint32_t samp_frac_num;
};

// One output's advance: int_advance whole samples and frac_advance/den_rate.
// The fraction is compared with its distance to den_rate before adding, which
// keeps the carry that frac + frac_advance would lose in 32 bits once den_rate
// exceeds 2^31; below that it is the plain add-then-subtract.
struct PositionStep {
    vlm_uint32_t int_advance;
    vlm_uint32_t frac_advance;
    vlm_uint32_t den_rate;

    explicit PositionStep(const VelmoResamplerState *st)
        : int_advance(static_cast<vlm_uint32_t>(st->int_advance)),
          frac_advance(static_cast<vlm_uint32_t>(st->frac_advance)), den_rate(st->den_rate) {}

    // Returns 1 when the fraction wrapped past den_rate, else 0.  Written
    // without branches: the carries of a ratio follow no pattern a branch
    // predictor learns, and a miss costs more than the whole advance.
    vlm_uint32_t advance(vlm_int32_t &last_sample, vlm_uint32_t &samp_frac_num) const {
        const vlm_uint32_t carry = samp_frac_num >= den_rate - frac_advance ? 1u : 0u;
        // frac + frac_advance - den_rate on a carry, exact modulo 2^32.
        samp_frac_num = samp_frac_num + frac_advance - (den_rate & (0u - carry));
        last_sample = advance_saturating(last_sample, int_advance + carry);
        return carry;
    }

    // The loop's cursor is the bare position, stepped output by output.
    static constexpr int kMaxJump = 0;
    struct Cursor {
        Position pos;
    };
    Cursor begin(Position start) const { return {start}; }
    void advance(Cursor &c) const { advance(c.pos.last_sample, c.pos.samp_frac_num); }
    Position end(const Cursor &c) const { return c.pos; }
};

// The phase split of the interpolating kernel, followed along the stream
// instead of divided out per word: the cursor carries offset, remainder and
// the fraction's quotient and remainder, and each advance adds the split of
// frac_advance with carries.  Exact for every den_rate; the only divisions
// are those of the constructor and begin(), once per kernel run.
struct PhaseStep {
    PositionStep position;
    vlm_uint32_t oversample;
    vlm_uint32_t den_rate;
    vlm_int32_t bias;
    // oversample * frac_advance = adv_offset * den_rate + adv_rem.
    vlm_uint32_t adv_offset;
    vlm_uint32_t adv_rem;
    // 32768 * adv_rem = adv_frac * den_rate + adv_frac_rem.
    vlm_uint32_t adv_frac;
    vlm_uint32_t adv_frac_rem;

    static constexpr int kMaxJump = 0;
    struct Cursor {
        Position pos;
        vlm_uint32_t offset;   // floor(oversample * samp_frac_num / den_rate)
        vlm_uint32_t rem;      // the remainder of that division
        vlm_int32_t frac_quot; // floor((bias + 32768 * rem) / den_rate)
        vlm_uint32_t frac_rem; // the remainder of that floor division
        // The Q15 fraction: a negative numerator gives 0.
        vlm_word16_t frac() const {
            return static_cast<vlm_word16_t>(frac_quot < 0 ? 0 : frac_quot);
        }
    };

    explicit PhaseStep(const VelmoResamplerState *st)
        : position(st), oversample(st->oversample), den_rate(st->den_rate),
          bias(fraction_bias(st->den_rate)) {
        const uint64_t p = static_cast<uint64_t>(oversample) * position.frac_advance;
        adv_offset = static_cast<vlm_uint32_t>(p / den_rate);
        adv_rem = static_cast<vlm_uint32_t>(p % den_rate);
        const uint64_t f = static_cast<uint64_t>(adv_rem) * 32768u;
        adv_frac = static_cast<vlm_uint32_t>(f / den_rate);
        adv_frac_rem = static_cast<vlm_uint32_t>(f % den_rate);
    }

    Cursor begin(Position start) const {
        Cursor c;
        c.pos = start;
        const uint64_t p = static_cast<uint64_t>(oversample) * start.samp_frac_num;
        c.offset = static_cast<vlm_uint32_t>(p / den_rate);
        c.rem = static_cast<vlm_uint32_t>(p % den_rate);
        const int64_t n = bias + static_cast<int64_t>(c.rem) * 32768;
        // Floor division; n is negative only for rem 0 and a negative bias,
        // which lies above -den_rate.
        if (n < 0) {
            c.frac_quot = -1;
            c.frac_rem = static_cast<vlm_uint32_t>(n + den_rate);
        } else {
            c.frac_quot = static_cast<vlm_int32_t>(static_cast<uint64_t>(n) / den_rate);
            c.frac_rem = static_cast<vlm_uint32_t>(static_cast<uint64_t>(n) % den_rate);
        }
        return c;
    }

    // Branch-free like PositionStep::advance; every sum is exact modulo 2^32
    // and lands in range.
    void advance(Cursor &c) const {
        // The phase wraps by den_rate: oversample * den_rate leaves the
        // remainder alone and takes oversample off the offset.
        const vlm_uint32_t wrapped = position.advance(c.pos.last_sample, c.pos.samp_frac_num);
        // rem + adv_rem, reduced below den_rate: a carry moves the offset up
        // one step and takes 32768 * den_rate off the fraction's numerator.
        const vlm_uint32_t carry = c.rem >= den_rate - adv_rem ? 1u : 0u;
        c.rem = c.rem + adv_rem - (den_rate & (0u - carry));
        c.offset = c.offset + adv_offset + carry - (oversample & (0u - wrapped));
        const vlm_uint32_t frac_carry = c.frac_rem >= den_rate - adv_frac_rem ? 1u : 0u;
        c.frac_rem = c.frac_rem + adv_frac_rem - (den_rate & (0u - frac_carry));
        c.frac_quot = as_signed(static_cast<vlm_uint32_t>(c.frac_quot) + adv_frac + frac_carry -
                                (32768u & (0u - carry)));
    }
    Position end(const Cursor &c) const { return c.pos; }
};

// A phase table that also says where each phase goes: entry i holds, as its
// first 32 bits, the distance in bytes from entry i to the entry of the next
// output's phase, (i + frac_advance) mod den_rate.  That distance is negative
// exactly when the phase wraps, so its sign bit is the carry into the whole
// position.  The cursor is the entry itself and the advance is one load and
// three additions.  The entry also holds the distances to the entries up to
// kPhaseJumps outputs ahead with the carries on the way (kernels.h), so that
// a batch finds all its cursors from its first one: the loads of a batch's
// phases depend on one load, not on each other.  Positions are followed in
// 64 bits, which no advance overflows, and saturated once at the end; a
// position past the input stops the loop either way, so this is exactly the
// saturating advance of PositionStep.
struct TableStep {
    const unsigned char *entries; // entry i at entries + kBytes * i
    int64_t int_advance;
    static constexpr vlm_uint32_t kBytes = 2 * kPhaseEntryWords;
    static constexpr int kMaxJump = kPhaseJumps;

    struct Cursor {
        struct {
            int64_t last_sample;
        } pos;
        const unsigned char *entry;
    };

    TableStep(const VelmoResamplerState *st, const void *table)
        : entries(static_cast<const unsigned char *>(table)), int_advance(st->int_advance) {}

    Cursor begin(Position start) const {
        return {{start.last_sample}, entries + kBytes * start.samp_frac_num};
    }
    void advance(Cursor &c) const {
        vlm_int32_t distance;
        memcpy(&distance, c.entry, sizeof distance);
        c.pos.last_sample += int_advance + (static_cast<vlm_uint32_t>(distance) >> 31);
        c.entry += distance;
    }
    // The cursor m outputs after c (1 <= m <= kMaxJump).
    Cursor jump(const Cursor &c, int m) const {
        vlm_int32_t distance;
        memcpy(&distance, c.entry + (m == 1 ? 0 : kPhaseJumpsByte + 4 * (m - 2)), sizeof distance);
        const int64_t whole = m * int_advance + c.entry[kPhaseCarriesByte + m - 1];
        return {{c.pos.last_sample + whole}, c.entry + distance};
    }
    Position end(const Cursor &c) const {
        const int64_t last = c.pos.last_sample;
        return {last > kInt32Max ? kInt32Max : static_cast<vlm_int32_t>(last),
                static_cast<vlm_uint32_t>((c.entry - entries) / kBytes)};
    }
};

// The cursors of a batch of Batch outputs from `cursor` on, in batch[0 ..
// Batch - 1], and the cursor after them in `next`: jumps from the first
// where the step has them, else one advance after the other.
template <int Batch, typename Step>
inline VELMODSP_KERNEL_INLINE void
batch_cursors(const Step &step, const typename Step::Cursor &cursor, typename Step::Cursor *batch,
              typename Step::Cursor &next) {
    batch[0] = cursor;
    if constexpr (Step::kMaxJump >= Batch) {
        for (int i = 1; i < Batch; ++i) batch[i] = step.jump(cursor, i);
        next = step.jump(cursor, Batch);
    } else {
        // The cursor is advanced in a local and only stored into the batch:
        // reading it back from there would stall on the stores.
        typename Step::Cursor ahead = cursor;
        for (int i = 1; i < Batch; ++i) {
            step.advance(ahead);
            batch[i] = ahead;
        }
        step.advance(ahead);
        next = ahead;
    }
}

// Computes words one by one by `compute_word(cursor)` from `cursor` and
// output `out_sample` of the run on, while the input and the output room
// allow, stores the position reached and returns the words of the run.
template <typename Step, typename ComputeWord>
int finish_one_by_one(VelmoResamplerState *st, vlm_uint32_t channel_index, vlm_int32_t in_count,
                      vlm_int32_t out_count, vlm_word16_t *out, const Step &step,
                      ComputeWord compute_word, typename Step::Cursor cursor,
                      vlm_int32_t out_sample) {
    const ptrdiff_t out_stride = st->out_stride;
    while (cursor.pos.last_sample < in_count && out_sample < out_count) {
        out[out_sample * out_stride] = compute_word(cursor);
        ++out_sample;
        step.advance(cursor);
    }
    const Position end = step.end(cursor);
    st->last_sample[channel_index] = end.last_sample;
    st->samp_frac_num[channel_index] = end.samp_frac_num;
    return out_sample;
}

// Batches of a kernel loop: while the next Batch outputs all fit (output
// room, and the last window starts before the end of the input), they are
// computed together, in two stages: `prepare(cursors)` does the heavy part of
// a batch (its sums) and returns a small state, and `finish(state, out,
// out_stride)` writes the batch's words at out, out + out_stride, ...  Up to
// Chunk batches are prepared before they are finished, so that each stage
// runs as a loop of its own with the registers to itself.  Advances `cursor`
// and `out_sample` past the batches written.
template <int Batch, int Chunk, typename Step, typename Prepare, typename Finish>
inline VELMODSP_KERNEL_INLINE void
run_batches(const Step &step, typename Step::Cursor &cursor, vlm_int32_t &out_sample,
            vlm_int32_t in_count, vlm_int32_t out_count, vlm_word16_t *out, ptrdiff_t out_stride,
            Prepare prepare, Finish finish) {
    using Cursor = typename Step::Cursor;
    using State = decltype(prepare(static_cast<const Cursor *>(nullptr)));
    for (;;) {
        State states[Chunk];
        int prepared = 0;
        while (prepared < Chunk && out_count - out_sample - prepared * Batch >= Batch) {
            // Positions never decrease, so the last window decides.
            Cursor batch[Batch], next;
            batch_cursors<Batch>(step, cursor, batch, next);
            if (!(batch[Batch - 1].pos.last_sample < in_count)) break;
            states[prepared++] = prepare(batch);
            cursor = next;
        }
        for (int k = 0; k < prepared; ++k)
            finish(states[k], out + (out_sample + k * Batch) * out_stride, out_stride);
        out_sample += prepared * Batch;
        if (prepared < Chunk) break;
    }
}

// Runs the kernel loop with a cursor type: `step` provides begin(), advance()
// and end(); `compute_word(cursor)` gives one word.  The outputs go in
// batches of Batch by `prepare` and `finish` (run_batches), then what is left
// in batches of Small by `prepare_small` and `finish_small` (at most one when
// Small is half of Batch), then one by one; the results are the same as one
// by one throughout.
template <int Batch, int Small, int Chunk, typename Step, typename ComputeWord, typename Prepare,
          typename Finish, typename PrepareSmall, typename FinishSmall>
int run_kernel_loop_batched(VelmoResamplerState *st, vlm_uint32_t channel_index,
                            const vlm_uint32_t *in_len, vlm_word16_t *out,
                            const vlm_uint32_t *out_len, const Step &step, ComputeWord compute_word,
                            Prepare prepare, Finish finish, PrepareSmall prepare_small,
                            FinishSmall finish_small) {
    // Counts of 2^31 or more read as negative and stop the loop at once.
    const vlm_int32_t in_count = as_signed(*in_len);
    const vlm_int32_t out_count = as_signed(*out_len);
    const ptrdiff_t out_stride = st->out_stride;
    typename Step::Cursor cursor =
        step.begin({st->last_sample[channel_index], st->samp_frac_num[channel_index]});
    vlm_int32_t out_sample = 0;
    run_batches<Batch, Chunk>(step, cursor, out_sample, in_count, out_count, out, out_stride,
                              prepare, finish);
    if constexpr (Small < Batch)
        run_batches<Small, 1>(step, cursor, out_sample, in_count, out_count, out, out_stride,
                              prepare_small, finish_small);
    return finish_one_by_one(st, channel_index, in_count, out_count, out, step, compute_word,
                             cursor, out_sample);
}

// The same with batches of one size.
template <int Batch, int Chunk, typename Step, typename ComputeWord, typename Prepare,
          typename Finish>
int run_kernel_loop_batched(VelmoResamplerState *st, vlm_uint32_t channel_index,
                            const vlm_uint32_t *in_len, vlm_word16_t *out,
                            const vlm_uint32_t *out_len, const Step &step, ComputeWord compute_word,
                            Prepare prepare, Finish finish) {
    return run_kernel_loop_batched<Batch, Batch, Chunk>(st, channel_index, in_len, out, out_len,
                                                        step, compute_word, prepare, finish,
                                                        prepare, finish);
}

// The loop for a ratio of 1/L (num_rate 1, den_rate L > 1): each input
// position gives L outputs, one per phase, against the same window.  They are
// computed together by `compute_rows(last_sample, phase, count, out,
// out_stride)`, the words of phases phase .. phase + count - 1 at out, out +
// out_stride, ...  Where two whole positions fit, from phase 0,
// `compute_two(last_sample, out, out_stride)` writes the 2L words of
// positions last_sample and last_sample + 1 at once, if `two_at_once`.  The
// advance of such a ratio is one phase per output and a whole sample when the
// phase wraps; a position below the input count stays below 2^31 - 1 after
// it, so nothing saturates.
template <typename ComputeRows, typename ComputeTwo>
int run_kernel_loop_grouped(VelmoResamplerState *st, vlm_uint32_t channel_index,
                            const vlm_uint32_t *in_len, vlm_word16_t *out,
                            const vlm_uint32_t *out_len, ComputeRows compute_rows, bool two_at_once,
                            ComputeTwo compute_two) {
    const vlm_int32_t in_count = as_signed(*in_len);
    const vlm_int32_t out_count = as_signed(*out_len);
    const ptrdiff_t out_stride = st->out_stride;
    const vlm_uint32_t L = st->den_rate;
    vlm_int32_t last_sample = st->last_sample[channel_index];
    vlm_uint32_t phase = st->samp_frac_num[channel_index];
    vlm_int32_t out_sample = 0;
    // L is small: a direct table holds at most oversample + 1 rows.
    const vlm_int32_t group = 2 * static_cast<vlm_int32_t>(L);
    while (last_sample < in_count && out_sample < out_count) {
        if (two_at_once && phase == 0 && in_count - last_sample > 1 &&
            out_count - out_sample >= group) {
            compute_two(last_sample, out + out_sample * out_stride, out_stride);
            out_sample += group;
            last_sample += 2;
            continue;
        }
        const vlm_uint32_t room = static_cast<vlm_uint32_t>(out_count - out_sample);
        const vlm_uint32_t count = L - phase < room ? L - phase : room;
        compute_rows(last_sample, phase, count, out + out_sample * out_stride, out_stride);
        out_sample += static_cast<vlm_int32_t>(count);
        phase += count;
        if (phase == L) {
            phase = 0;
            ++last_sample;
        }
    }
    st->last_sample[channel_index] = last_sample;
    st->samp_frac_num[channel_index] = phase;
    return out_sample;
}

// The same without batches: every word by `compute_word(cursor)`.
template <typename Step, typename ComputeWord>
int run_kernel_loop_single(VelmoResamplerState *st, vlm_uint32_t channel_index,
                           const vlm_uint32_t *in_len, vlm_word16_t *out,
                           const vlm_uint32_t *out_len, const Step &step,
                           ComputeWord compute_word) {
    // Counts of 2^31 or more read as negative and stop the loop at once.
    return finish_one_by_one(
        st, channel_index, as_signed(*in_len), as_signed(*out_len), out, step, compute_word,
        step.begin({st->last_sample[channel_index], st->samp_frac_num[channel_index]}), 0);
}

// Runs `compute_word(last_sample, samp_frac_num)` for every output the input
// and the output space allow, writing the words at the object's output stride.
template <typename ComputeWord>
int run_kernel_loop(VelmoResamplerState *st, vlm_uint32_t channel_index, const vlm_uint32_t *in_len,
                    vlm_word16_t *out, const vlm_uint32_t *out_len, ComputeWord compute_word) {
    const auto word = [&](const PositionStep::Cursor &c) {
        return compute_word(c.pos.last_sample, c.pos.samp_frac_num);
    };
    return run_kernel_loop_single(st, channel_index, in_len, out, out_len, PositionStep(st), word);
}

} // namespace VELMODSP_KERNEL_ISA
} // namespace velmo

#endif // VELMODSP_KERNEL_LOOP_H
