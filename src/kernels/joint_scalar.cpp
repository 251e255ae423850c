// The reference joint kernels in plain scalar code: per frame, the row (or
// the phase split and the cubic weights) once, then every channel's sum.
#include "kernels/joint.h"

#include "kernels/joint_loop.h"
#include "kernels/phase_math.h"

namespace velmo {

namespace {

// The lambda computes one frame from a cursor, and run_joint_loop decides how many frames run,
// steps the position and writes it back to every channel.
int joint_direct_single(VelmoResamplerState *st, const vlm_uint32_t *in_len, vlm_word16_t *out,
                        const vlm_uint32_t *out_len) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_uint32_t C = st->nb_channels;
    const vlm_word16_t *sinc_table = st->sinc_table;
    const auto frame = [=](const PositionStep::Cursor &c, FrameWindows windows, vlm_word16_t *o) {
        // Each phase owns N consecutive words, so with N = 64 phase 3 starts at word 192; all
        // channels share this row.
        const vlm_word16_t *row = sinc_table + c.pos.samp_frac_num * N;
        for (vlm_uint32_t ch = 0; ch < C; ++ch) {
            const vlm_word16_t *x = windows.of(ch);
            vlm_word32_t sum = 0;
            for (vlm_uint32_t j = 0; j < N; ++j) sum = add32_wrap(sum, mult16_16(row[j], x[j]));
            o[ch] = q15_output_rule(sum);
        }
    };
    // With a Block of 1 the block branch is compiled out, so the null block argument is never
    // called.
    return run_joint_loop<1>(st, in_len, out, out_len, PositionStep(st), frame, nullptr);
}

int joint_interpolate_single(VelmoResamplerState *st, const vlm_uint32_t *in_len, vlm_word16_t *out,
                             const vlm_uint32_t *out_len) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_uint32_t C = st->nb_channels;
    const vlm_uint32_t oversample = st->oversample;
    const vlm_uint32_t den_rate = st->den_rate;
    // Depends only on the two rates, so it is settled once per call, not per frame.
    const bool narrow = phase_split_is_narrow(oversample, den_rate);
    const vlm_word16_t *sinc_table = st->sinc_table;
    const auto frame = [=](const PositionStep::Cursor &c, FrameWindows windows, vlm_word16_t *o) {
        const Phase phase = split_phase(c.pos.samp_frac_num, oversample, den_rate, narrow);
        vlm_word16_t interp[4];
        cubic_coef(phase.frac, interp);
        // Tap j reads entries (j + 1) * oversample - offset + 2 .. + 5.
        const vlm_word16_t *first_row = sinc_table + oversample - phase.offset + 2;
        for (vlm_uint32_t ch = 0; ch < C; ++ch) {
            const vlm_word16_t *x = windows.of(ch);
            const vlm_word16_t *row = first_row;
            vlm_word32_t accum[4] = {0, 0, 0, 0};
            // Moving row by oversample reaches the same phase one tap on: with oversample 8 and
            // offset 3, tap 0 reads entries 7 to 10 and tap 1 reads 15 to 18.
            for (vlm_uint32_t j = 0; j < N; ++j, row += oversample)
                for (int k = 0; k < 4; ++k)
                    accum[k] = add32_wrap(accum[k], mult16_16(x[j], row[k]));
            vlm_word32_t sum = 0;
            // The weights meet finished sums, four products per channel however long the filter
            // is; accum[k] must keep the column order of interp[k].
            for (int k = 0; k < 4; ++k) sum = add32_wrap(sum, mult16_32_q15(interp[k], accum[k]));
            o[ch] = q15_output_rule(sum);
        }
    };
    return run_joint_loop<1>(st, in_len, out, out_len, PositionStep(st), frame, nullptr);
}

} // namespace

// Both members have the same type, so swapping them would still compile; the order must follow
// JointKernels, direct first.
extern const JointKernels joint_kernels_scalar = {joint_direct_single, joint_interpolate_single};

} // namespace velmo
