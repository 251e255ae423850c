// An input that cannot seek (a pipe, a FIFO, a terminal device), passed on
// to libsndfile through a pipe of the converter's own by a thread that
// counts its bytes and keeps its first ones.  libsndfile reads such an input
// as it does any pipe; what it cannot say, the relay can: where the input
// ended, so that a decoder that goes on past the end (libsndfile's ADPCM and
// G.72x decoders invent the frames a header promised) is stopped at what the
// bytes hold, and the header, to ask libsndfile about it again.
#ifndef VELMO_RESAMPLE_INPUT_RELAY_H
#define VELMO_RESAMPLE_INPUT_RELAY_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <thread>
#include <vector>

namespace velmo_cli {

class InputRelay {
  public:
    // Starts relaying `source`, which stays the caller's; keeps its first
    // `head_bytes` bytes.  Throws CliError when no pipe can be made.
    InputRelay(int source, size_t head_bytes);
    // Stops the thread, even while it waits on a source that is still open
    // or on a reader that does not read.
    ~InputRelay();
    InputRelay(const InputRelay &) = delete;
    InputRelay &operator=(const InputRelay &) = delete;

    // The descriptor to read the input from.
    int fd() const { return read_end_; }

    // Waits until `bytes` bytes are kept or the input has ended.
    void wait_for_head(size_t bytes);
    // For a reader that gave up: the input is read on without passing it
    // on, keeping its first bytes and counting the rest.
    void keep_head_only();
    // Waits until more than `seen` bytes have come in, or the input has
    // ended; returns the bytes so far and whether it has ended.
    std::pair<uint64_t, bool> wait_for_more(uint64_t seen);
    // A copy of the first bytes kept so far.
    std::vector<unsigned char> head() const;
    // The input's length in bytes once it has ended, before the relay lets
    // the reader see the end: whoever reads the end can ask for it.
    std::optional<uint64_t> ended_at() const;
    // errno of a failed read of the source, 0 when none failed.
    int error() const;

  private:
    void run(int source, size_t head_bytes);
    bool forward(const unsigned char *data, size_t size);
    bool forwarding() const;
    void wake();
    bool woken();

    int read_end_ = -1;
    int write_end_ = -1;
    // Wakes the thread from its waits, to stop or to stop passing data on.
    int wake_read_ = -1;
    int wake_write_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<unsigned char> head_;
    uint64_t total_ = 0;
    bool ended_ = false;    // the source ended
    bool finished_ = false; // the thread is done, for whatever reason
    bool forwarding_ = true;
    bool stopping_ = false;
    int error_ = 0;
    std::thread thread_;
};

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_INPUT_RELAY_H
