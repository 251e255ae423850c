// RIFF WAVE headers read and written by the converter itself, where
// libsndfile does not: the header of a WAV stream written to a pipe (which
// libsndfile will not stream, since it rewrites the header at the end), and
// the size an input's header gives its data chunk.
#ifndef VELMO_RESAMPLE_WAV_HEADER_H
#define VELMO_RESAMPLE_WAV_HEADER_H

#include <cstdint>
#include <vector>

namespace velmo_cli {

struct StreamWavHeader {
    std::vector<unsigned char> bytes;
    uint64_t frame_bytes;     // bytes per frame of the samples behind it
    int64_t frames_announced; // -1 when it announces the largest sizes, as streams do
};

// The header for `frames` frames (-1 when unknown) of `channels` channels of
// libsndfile encoding `sub` at `rate` Hz: PCM or float samples only; throws
// CliError for another encoding.
StreamWavHeader stream_wav_header(int sub, uint32_t rate, uint32_t channels, int64_t frames);

// The size the RIFF WAVE header at the start of `bytes` gives its data
// chunk; -1 when the bytes hold no such header or no data chunk.
int64_t riff_data_size(const std::vector<unsigned char> &bytes);

// A data size a stream writer that did not know the length puts there: the
// largest, give or take its header.
inline bool is_unknown_riff_size(int64_t size) {
    return size >= 0xFFFFFF00ll;
}

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_WAV_HEADER_H
