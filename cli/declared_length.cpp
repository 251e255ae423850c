// Lengths from a header, read again in memory.
#include "declared_length.h"

#include <sndfile.h>

#include "formats.h"
#include "sndfile_support.h"
#include "wav_header.h"

namespace velmo_cli {
namespace {

// Lengths far beyond any real file: libsndfile takes the audio's length from
// the header where it can, and from the file's length where the header
// leaves it open, which then differs between the two.
constexpr uint64_t kLongFile = uint64_t{1} << 40;
constexpr uint64_t kLongerFile = uint64_t{1} << 41;

// libsndfile's frames for `head` at the start of a file of `length` bytes,
// -1 when it does not read as `format` (another parse, another answer).
int64_t frames_for_length(const std::vector<unsigned char> &head, uint64_t length, int format) {
    MemoryFile file(head, length);
    const SF_INFO info = read_header(file);
    if (info.format != format || info.frames < 0 || info.frames == SF_COUNT_MAX) return -1;
    return info.frames;
}

} // namespace

int64_t promised_frames(const std::vector<unsigned char> &head, int format) {
    if (!declares_data_length(format)) return -1;
    if (wav_family(format & SF_FORMAT_TYPEMASK) && is_unknown_riff_size(riff_data_size(head)))
        return -1;
    const int64_t frames = frames_for_length(head, kLongFile, format);
    if (frames < 0 || frames != frames_for_length(head, kLongerFile, format)) return -1;
    return frames;
}

int64_t frames_held(const std::vector<unsigned char> &head, uint64_t total_bytes, int format) {
    if (!declares_data_length(format)) return -1;
    return frames_for_length(head, total_bytes, format);
}

bool header_reads_again(const std::vector<unsigned char> &head, int format) {
    return declares_data_length(format) && frames_for_length(head, kLongFile, format) >= 0;
}

int format_of_file_start(const std::vector<unsigned char> &head) {
    // Not much longer: a reader that walks the whole file reads to its end.
    const uint64_t held = head.size();
    for (const uint64_t length : {held, held + kHeadBytes}) {
        MemoryFile file(head, length);
        const int format = read_header(file).format;
        if (format != 0) return format;
    }
    return 0;
}

} // namespace velmo_cli
