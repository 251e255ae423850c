// The stream's calls, out of line for each sample type: on x86-64 each is
// built twice, for AVX2 and for the baseline, with the stream's sample loops
// inlined, and the one the machine runs is chosen when the module loads.
// Both give the same samples: the conversions round once, in the same order,
// and contraction stays off.
#include "stream.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define VELMODSP_PY_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#else
#define VELMODSP_PY_CLONES
#endif

namespace velmodsp_py {

#define VELMODSP_PY_CALLS(T)                                                                       \
    VELMODSP_PY_CLONES velmo::Streamed process_frames(velmo::Stream &s, velmo::Frames<const T> in, \
                                                      velmo::Frames<T> out) {                      \
        return s.process(in, out);                                                                 \
    }                                                                                              \
    VELMODSP_PY_CLONES velmo::Streamed finish_frames(velmo::Stream &s, velmo::Frames<T> out) {     \
        return s.finish(out);                                                                      \
    }

VELMODSP_PY_CALLS(int16_t)
VELMODSP_PY_CALLS(int32_t)
VELMODSP_PY_CALLS(float)
VELMODSP_PY_CALLS(double)

} // namespace velmodsp_py
