// The conversion loops, out of line for each sample type: on x86-64 each is
// built twice, for AVX2 and for the baseline, with the sample loops inlined,
// and the one the machine runs is chosen when the module loads.  Both give
// the same words: the conversions round once, in the same order, and
// contraction stays off.
#include "convert.h"

#include <algorithm>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#define VELMODSP_PY_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#else
#define VELMODSP_PY_CLONES
#endif

namespace velmodsp_py {

size_t block_frames(uint32_t channels, velmo::Ratio ratio) {
    const uint64_t frames = std::max<uint64_t>(1, kBlockWords / channels);
    if (ratio.num >= ratio.den) return static_cast<size_t>(frames);
    return static_cast<size_t>(std::max<uint64_t>(1, frames * ratio.num / ratio.den));
}

namespace {

template <class T>
bool interleaved(const velmo::Frames<T> &v, uint32_t channels) {
    return v.channel_stride == 1 && v.frame_stride == static_cast<ptrdiff_t>(channels);
}

// Room for `frames` interleaved frames, and the slack the channels-first
// loops may write or read past them (samples.h).
int16_t *room_for(std::vector<int16_t> &words, uint64_t frames, uint32_t channels) {
    const uint64_t n = std::max<uint64_t>(frames, 1) * channels + detail::kSlackWords;
    if (words.size() < n) words.resize(static_cast<size_t>(n));
    return words.data();
}

template <class T>
uint64_t convert_blocks(Stream &s, const velmo::Frames<const T> &in, const velmo::Frames<T> &out,
                        bool last, WordBlocks &blocks, Clips &clips, BlockHook *hook) {
    constexpr bool words_in = std::is_same_v<T, int16_t>;
    const uint32_t ch = s.channels();
    const bool in_direct = words_in && interleaved(in, ch);
    const bool out_direct = words_in && interleaved(out, ch);
    const size_t block = block_frames(ch, s.ratio());
    const uint64_t clipped_before = s.clipped_output();
    uint64_t written = 0;
    // Each call's output goes where the exact room says; a stream changed
    // behind this loop could not make it write past the caller's array.
    auto target = [&](uint64_t room) {
        if (room > out.frames - written)
            throw Error(ErrorKind::Internal, "the output is shorter than the stream's room");
        if (out_direct) return reinterpret_cast<int16_t *>(out.data) + written * ch;
        return room_for(blocks.out, room, ch);
    };
    auto put = [&](const int16_t *words, uint64_t frames) {
        if (!out_direct)
            scatter(words, ch, static_cast<size_t>(frames), out, static_cast<size_t>(written));
        written += frames;
    };
    // A call of no input still gives what is due: after a change to a
    // shorter filter, outputs whose windows the input so far already holds.
    size_t done = 0;
    do {
        const size_t n = std::min(block, in.frames - done);
        const int16_t *words = nullptr;
        if (in_direct) {
            words = reinterpret_cast<const int16_t *>(in.data) +
                    static_cast<ptrdiff_t>(done) * in.frame_stride;
        } else {
            int16_t *w = room_for(blocks.in, n, ch);
            gather(in, ch, done, n, w, clips);
            words = w;
        }
        const uint64_t room = s.room(n, false);
        int16_t *to = target(room);
        put(to, s.process_words(words, n, to, room));
        done += n;
        if (hook != nullptr && !hook->after(n, room)) break;
    } while (done < in.frames);
    if (last) {
        const uint64_t room = s.room(0, true);
        int16_t *to = target(room);
        put(to, s.finish_words(to, room));
    }
    clips.output += s.clipped_output() - clipped_before;
    return written;
}

} // namespace

#define VELMODSP_PY_CONVERT(T)                                                                     \
    VELMODSP_PY_CLONES uint64_t convert(Stream &s, const velmo::Frames<const T> &in,               \
                                        const velmo::Frames<T> &out, bool last,                    \
                                        WordBlocks &blocks, Clips &clips, BlockHook *hook) {       \
        return convert_blocks(s, in, out, last, blocks, clips, hook);                              \
    }                                                                                              \
    VELMODSP_PY_CLONES void gather_words(const velmo::Frames<const T> &in, uint32_t channels,      \
                                         size_t first, size_t count, int16_t *words,               \
                                         Clips &clips) {                                           \
        gather(in, channels, first, count, words, clips);                                          \
    }                                                                                              \
    VELMODSP_PY_CLONES void limit(T *x, size_t n, Clips &clips) {                                  \
        limit_in_place(x, n, clips);                                                               \
    }

VELMODSP_PY_CONVERT(int16_t)
VELMODSP_PY_CONVERT(int32_t)
VELMODSP_PY_CONVERT(float)
VELMODSP_PY_CONVERT(double)

} // namespace velmodsp_py
