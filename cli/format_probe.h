// What libsndfile's writer stores for a format, seen by writing a small file
// of it in memory and reading that back: the rate its header stores (a VOC
// header of 8-bit samples holds a time constant, an MPC 2000 header 16 bits
// of rate), and whether a file with no audio in it reads back at all.
#ifndef VELMO_RESAMPLE_FORMAT_PROBE_H
#define VELMO_RESAMPLE_FORMAT_PROBE_H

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

// Whether libsndfile reads back a file of `format` that holds no frames;
// libsndfile's reason in `why` when it does not.
bool empty_file_reads_back(int format, uint32_t rate, uint32_t channels, std::string &why);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_FORMAT_PROBE_H
