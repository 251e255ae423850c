// The WAV stream header and the data chunk's size.
#include "wav_header.h"

#include <sndfile.h>

#include <cstring>

#include "cli_error.h"
#include "formats.h"

namespace velmo_cli {
namespace {

// Appends the low `bytes` bytes of `value`, least significant first, and drops higher ones, so
// callers limit a value to its field beforehand.
void put_le(std::vector<unsigned char> &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Starts from the last byte, the most significant: 44 AC 00 00 (hex) gives 0xAC44, or 44100. The
// result holds at most 4 bytes.
uint32_t little_endian(const unsigned char *p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

} // namespace

StreamWavHeader stream_wav_header(int sub, uint32_t rate, uint32_t channels, int64_t frames) {
    int bits = 0;
    int tag = 1; // PCM
    switch (sub) {
    case SF_FORMAT_PCM_U8:
        bits = 8;
        break;
    case SF_FORMAT_PCM_16:
        bits = 16;
        break;
    case SF_FORMAT_PCM_24:
        bits = 24;
        break;
    case SF_FORMAT_PCM_32:
        bits = 32;
        break;
    case SF_FORMAT_FLOAT:
        bits = 32;
        tag = 3;
        break;
    case SF_FORMAT_DOUBLE:
        bits = 64;
        tag = 3;
        break;
    default:
        fail("cannot stream WAV with " + sample_format_description(sub) +
             " samples to a pipe; choose u8, s16, s24, s32, float or double with -f, or write "
             "to a file");
    }
    StreamWavHeader header;
    const uint64_t block = static_cast<uint64_t>(channels) * static_cast<uint64_t>(bits / 8);
    header.frame_bytes = block;
    header.frames_announced = -1;
    // `block` is 64 bits wide, so the product is too and cannot wrap before it is capped for its
    // 4-byte field.
    const uint64_t byte_rate = rate * block;
    const bool is_float = tag == 3;
    const uint64_t fmt_size = is_float ? 18 : 16;
    // What the RIFF size counts besides samples: "WAVE", the fmt chunk, the fact chunk for floats,
    // and the data chunk's 8-byte head. That is 36 for PCM, 50 for float; it must match the bytes
    // appended below.
    const uint64_t header_rest = 4 + (8 + fmt_size) + (is_float ? 12 : 0) + 8;
    // Unknown or oversized lengths are announced as the largest, as streams do.
    uint64_t data = 0xFFFFFFFFull, riff = 0xFFFFFFFFull, fact = 0xFFFFFFFFull;
    if (frames >= 0) {
        const uint64_t bytes = static_cast<uint64_t>(frames) * block;
        // The 1 leaves room for a pad byte, so the RIFF size fits 32 bits too.
        if (bytes + header_rest + 1 <= 0xFFFFFFFFull) {
            data = bytes;
            // An odd data chunk is followed by a pad byte that only the RIFF size counts: 3 mono
            // u8 frames give data 3, riff 40.
            riff = header_rest + bytes + (bytes & 1);
            fact = static_cast<uint64_t>(frames);
            header.frames_announced = frames;
        }
    }
    std::vector<unsigned char> &h = header.bytes;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put_le(h, riff, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(h, fmt_size, 4);
    put_le(h, static_cast<uint64_t>(tag), 2);
    put_le(h, channels, 2);
    put_le(h, rate, 4);
    put_le(h, byte_rate > 0xFFFFFFFFull ? 0xFFFFFFFFull : byte_rate, 4);
    put_le(h, block, 2);
    put_le(h, static_cast<uint64_t>(bits), 2);
    if (is_float) {
        put_le(h, 0, 2); // no extension
        h.insert(h.end(), {'f', 'a', 'c', 't'});
        put_le(h, 4, 4);
        put_le(h, fact, 4);
    }
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put_le(h, data, 4);
    return header;
}

int64_t riff_data_size(const std::vector<unsigned char> &bytes) {
    const size_t n = bytes.size();
    if (n < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return -1;
    uint64_t at = 12;
    // Only a chunk's 8-byte head must lie within `bytes`; its contents may run past the end.
    for (int chunk = 0; chunk < 64 && at + 8 <= n; ++chunk) {
        const unsigned char *h = bytes.data() + at;
        const uint32_t size = little_endian(h + 4, 4);
        // Widened to 64 bits, a size of 0xFFFFFFFF stays positive and distinct from -1.
        if (std::memcmp(h, "data", 4) == 0) return size;
        // Chunks start at even offsets: a size of 5 advances 14.
        at += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    return -1;
}

} // namespace velmo_cli
