// libsndfile's format words as the converter reads them: which container an
// extension names, which encodings are read as 16-bit words, written from
// floats or sized in whole bytes, and the names shown in messages.
#ifndef VELMO_RESAMPLE_FORMATS_H
#define VELMO_RESAMPLE_FORMATS_H

#include <cstdint>
#include <string>

namespace velmo_cli {

enum class SampleFormat;

// The encoding -f names.
int subformat_of(SampleFormat format);

// Encodings that decode to at most 16 bits: read as 16-bit words, they are
// exact.
bool is_16bit_subformat(int sub);

// Encodings written from floats at full scale +-1.0; all others take 16-bit
// words, which libsndfile widens or narrows exactly.
bool is_float_subformat(int sub);

// Bytes per sample of plain PCM and float data, 0 for coded formats.
uint64_t sample_bytes(int sub);

// Whether libsndfile accepts `format` for `channels` channels at `rate` Hz.
bool format_valid(int format, uint32_t rate, uint32_t channels);

// The container an extension (without the dot, lower case) names, 0 for none.
int container_for_extension(const std::string &ext);

// Whether `ext` (without the dot, any case) names a container libsndfile
// writes: "wav", "flac", "aiff"...
bool is_container_extension(const std::string &ext);

// RIFF WAVE and its extensions, which libsndfile reads alike.
bool wav_family(int major);

// Human-readable names of a format word's container and sample format.
std::string container_name(int format);
std::string sample_format_description(int format);

std::string lower(std::string s);

// The part of a path's last name after its last dot, in lower case; "" for
// none (or a leading dot only).
std::string extension_of(const std::string &name);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_FORMATS_H
