// Samples of any layout through a Stream, a block of frames at a time: each
// block gathered into interleaved words (samples.h), converted, and the
// output words scattered into the caller's layout.
#ifndef VELMODSP_PY_CONVERT_H
#define VELMODSP_PY_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "samples.h"
#include "stream.h"

namespace velmodsp_py {

// Words of input in one block: the stream layer's own block size, which keeps
// a block's input and output in the first levels of cache.
constexpr size_t kBlockWords = 16384;

// A caller's working words for one stream: a block of input, and the output
// of a block (or of the tail, which may be longer when up-sampling).
struct WordBlocks {
    std::vector<int16_t> in, out;
};

// Called after each block with its input and output frames; returns false
// to stop the conversion there (another thread failed), or throws (Ctrl-C).
class BlockHook {
  public:
    virtual bool after(uint64_t in_frames, uint64_t out_frames) = 0;

  protected:
    ~BlockHook() = default;
};

// Frames per block at `ratio` for `channels`: kBlockWords of input, fewer
// when up-sampling, so that a block's output stays about as large.
size_t block_frames(uint32_t channels, velmo::Ratio ratio);

// Converts every frame of `in` into `out`, which has room(in.frames, last)
// frames; with `last`, the tail too.  Returns the frames written, and adds
// what was clipped to `clips`.  Out of line for each sample type (convert.cpp).
#define VELMODSP_PY_CONVERT(T)                                                                     \
    uint64_t convert(Stream &s, const velmo::Frames<const T> &in, const velmo::Frames<T> &out,     \
                     bool last, WordBlocks &blocks, Clips &clips, BlockHook *hook);                \
    void gather_words(const velmo::Frames<const T> &in, uint32_t channels, size_t first,           \
                      size_t count, int16_t *words, Clips &clips);                                 \
    void limit(T *x, size_t n, Clips &clips);
VELMODSP_PY_CONVERT(int16_t)
VELMODSP_PY_CONVERT(int32_t)
VELMODSP_PY_CONVERT(float)
VELMODSP_PY_CONVERT(double)
#undef VELMODSP_PY_CONVERT

} // namespace velmodsp_py

#endif // VELMODSP_PY_CONVERT_H
