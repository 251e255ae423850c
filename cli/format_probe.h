// What libsndfile's writer stores for a format, seen by writing a small file
// of it in memory and reading that back: the rate its header stores (a VOC
// header of 8-bit samples holds a time constant, an MPC 2000 header 16 bits
// of rate), and how a file with no audio in it is finished so that it reads
// back, if at all.
#ifndef VELMO_RESAMPLE_FORMAT_PROBE_H
#define VELMO_RESAMPLE_FORMAT_PROBE_H

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velmo_cli {

// The rate a file of `format` written at `rate` Hz says it has when read
// back; none when libsndfile does not write it in memory or read it back
// (the real file is checked once written).
std::optional<uint32_t> stored_rate(int format, uint32_t rate, uint32_t channels);

// Refuses, before any work, an output format whose header cannot store
// `rate`: the message names the nearest rate it stores, and a sample format
// or a container that stores `rate`.  Headerless output stores no rate.
void check_rate_storable(int format, uint32_t rate, uint32_t channels);

// How a file of no frames is finished.  Some encoders write their header
// with the first frames, and write it for none only when told to: FLAC's
// and MPEG's when asked to update the header now, Vorbis's when the file
// is synced, which would break MPEG's.
enum class EmptyFinish { as_is, header_now, sync };

// Applies `finish` to a file opened for writing with no frames in it.
void finish_empty(SNDFILE *file, EmptyFinish finish);

// The first way of finishing an empty file of `format` after which it
// reads back; none, with libsndfile's reason in `why`, when no way does
// (an Ogg Opus stream without audio).
std::optional<EmptyFinish> empty_file_finish(int format, uint32_t rate, uint32_t channels,
                                             std::string &why);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_FORMAT_PROBE_H
