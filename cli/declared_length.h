// What an input's header says of its length, and what its bytes can hold,
// asked of libsndfile itself through a copy of the input's first bytes: the
// header then reads as it does in the file, with the coding's own rule from
// bytes to frames (blocks of ADPCM, G.721 words...), whatever the container.
#ifndef VELMO_RESAMPLE_DECLARED_LENGTH_H
#define VELMO_RESAMPLE_DECLARED_LENGTH_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmo_cli {

// The first bytes of an input kept for these questions: a header longer
// than this is not read again.
constexpr size_t kHeadBytes = size_t{1} << 20;

// The frames the header in `head` gives its data, however long the file,
// for an input libsndfile opened as `format`; -1 when the header does not
// say: a container that gives no length (or a self-delimiting stream), a
// length taken from the file's size, the largest sizes of a stream writer
// that did not know it, or a header that does not read again from these
// bytes.
int64_t promised_frames(const std::vector<unsigned char> &head, int format);

// The frames that `total_bytes` bytes of input beginning with `head` hold:
// what libsndfile gives for a file of that length.  -1 when it cannot tell,
// or the container gives no length to hold a decoder to.
int64_t frames_held(const std::vector<unsigned char> &head, uint64_t total_bytes, int format);

// Whether libsndfile reads the header in `head` again, as `format`, from a
// container that gives its data's length: what frames_held() needs.
bool header_reads_again(const std::vector<unsigned char> &head, int format);

// The format libsndfile finds in `head` read as a file (as a whole, and as
// the start of a long one), 0 for none: for an input it could not read
// from a pipe, whether it would have read it from a file.
int format_of_file_start(const std::vector<unsigned char> &head);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_DECLARED_LENGTH_H
