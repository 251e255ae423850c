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

// Lossy encodings, whose decoded length may differ from the frames given to
// the encoder by its padding.
bool is_lossy_subformat(int sub);

// Streams that carry their own framing (FLAC, Ogg, MPEG, ALAC): their
// decoders find the end of the audio themselves, whatever a header says.
// `format` is the whole format word.
bool is_self_delimiting(int format);

// Whether libsndfile's decoder of `format` stops where the bytes stop,
// however long the header says the data is: whole-byte samples and the
// self-delimiting streams.  The others (the ADPCM family...) decode the
// header's length, inventing what a stream cut short lacks.
bool stops_at_end_of_bytes(int format);

// Whether a file of `format` says exactly the frames written into it: the
// block codings (ADPCM, GSM...) count whole blocks, the lossy ones their
// encoder's padding.
bool keeps_exact_length(int format);

// Containers whose header gives the length of their data, which libsndfile
// reads without walking the data (an SDS reader walks its packets): WAV and
// its kin, AIFF, AU, CAF.  Self-delimiting streams in them excepted.
bool declares_data_length(int format);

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
