// RIFF WAVE headers read and written by the converter itself, where
// libsndfile does not: the header of a WAV stream written to a pipe (which
// libsndfile will not stream, since it rewrites the header at the end), and
// the length the header of an input file gives its data chunk.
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

// The frames the data chunk of a RIFF WAVE file promises, read at the file's
// offsets (pread leaves libsndfile's own position alone), or -1 when the
// header does not say: another container, a stream writer's largest size.
int64_t wave_data_frames(int fd, int format);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_WAV_HEADER_H
