// The relay thread.
#include "input_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "cli_error.h"

namespace velmo_cli {
namespace {

constexpr size_t kRelayBlock = size_t{64} << 10;

// Resetting to -1 makes a second call harmless: run() closes the write end when it finishes, and
// the destructor calls this on it again.
void close_if_open(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

InputRelay::InputRelay(int source, size_t head_bytes) {
    int data[2], wake[2];
    if (pipe2(data, O_CLOEXEC) != 0)
        fail(std::string("cannot read standard input: ") + std::strerror(errno));
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        // The closes below may change errno, so it is saved for the message. They are done by hand
        // because the destructor does not run for an object whose constructor throws.
        const int e = errno;
        ::close(data[0]);
        ::close(data[1]);
        fail(std::string("cannot read standard input: ") + std::strerror(e));
    }
    read_end_ = data[0];
    write_end_ = data[1];
    wake_read_ = wake[0];
    wake_write_ = wake[1];
    // The thread's writes wait in poll(), where a wake-up reaches them.
    fcntl(write_end_, F_SETFL, O_NONBLOCK);
    // Signals stay the main thread's, and a reader that went away is an
    // error here (EPIPE), not SIGPIPE: the thread starts with all blocked.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    // Started after the descriptors are stored, since run() uses them at once. A thread inherits
    // the signal mask of its creator, so the mask is restored only after this.
    thread_ = std::thread(&InputRelay::run, this, source, head_bytes);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// The flag is set before the wake-up: the other way round, the thread could consume the wake-up,
// find no reason to stop and wait again. The descriptors are closed only after the join, because
// the thread polls them until it ends.
InputRelay::~InputRelay() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    close_if_open(read_end_);
    close_if_open(write_end_);
    close_if_open(wake_read_);
    close_if_open(wake_write_);
}

void InputRelay::wake() {
    const char byte = 0;
    // A full wake-up pipe already holds a wake-up.
    if (::write(wake_write_, &byte, 1) < 0) return;
}

// Empties the wake-up pipe; true when the thread is to stop.
bool InputRelay::woken() {
    char bytes[64];
    // The pipe is non-blocking, so this ends once it is empty. Reading the flag after draining
    // loses nothing: a later wake() leaves a new byte for the next poll().
    while (::read(wake_read_, bytes, sizeof bytes) > 0) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

// Takes the mutex itself, so it must not be called with the mutex held.
bool InputRelay::forwarding() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return forwarding_;
}

void InputRelay::run(int source, size_t head_bytes) {
    std::vector<unsigned char> block(kRelayBlock);
    bool ended = false;
    int error = 0;
    for (;;) {
        pollfd fds[2] = {{source, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (fds[1].revents != 0 && woken()) break;
        // Any event goes on to read(), a hang-up or an error included, so that read() reports the
        // end or the errno.
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(source, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            error = errno;
            break;
        }
        if (n == 0) {
            ended = true;
            break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Never wraps, as head_ grows only by `keep`. With head_bytes 100000 and full blocks
            // of 65536, the first adds 65536, the second 34464 and later ones 0, though total_
            // counts them all.
            const size_t keep = std::min(static_cast<size_t>(n), head_bytes - head_.size());
            head_.insert(head_.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(keep));
            total_ += static_cast<uint64_t>(n);
        }
        changed_.notify_all();
        // Passed on only after being counted, so a reader holding these bytes finds them in total_
        // already.
        if (!forward(block.data(), static_cast<size_t>(n))) break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // True only after a read of 0 bytes. A stop, a failed read or a vanished reader sets
        // finished_ alone, and ended_at() then gives no length.
        ended_ = ended;
        error_ = error;
        finished_ = true;
    }
    changed_.notify_all();
    // Only now may the reader see the end.
    close_if_open(write_end_);
}

// Passes `data` on, waiting for room in poll(); false when the thread is to
// stop or the reader is gone.
bool InputRelay::forward(const unsigned char *data, size_t size) {
    // Checked again each round, so keep_head_only() drops the rest of a block midway. That still
    // returns true, and run() goes on reading and counting.
    while (size > 0 && forwarding()) {
        pollfd fds[2] = {{write_end_, POLLOUT, 0}, {wake_read_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents != 0 && woken()) return false;
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::write(write_end_, data, size);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        // A non-blocking pipe may take only part: if 4096 of 65536 bytes go, the remaining 61440
        // wait for the next round.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void InputRelay::keep_head_only() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        forwarding_ = false;
    }
    wake();
}

// Passing the returned count back as `seen` waits for the next bytes. Once the thread has finished
// it returns at once, so a caller's loop must stop on the flag.
std::pair<uint64_t, bool> InputRelay::wait_for_more(uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return total_ > seen || finished_; });
    return {total_, finished_};
}

// May return with fewer than `bytes` kept if the thread finishes first. Asking for more than the
// constructor's head_bytes waits for that finish.
void InputRelay::wait_for_head(size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return head_.size() >= bytes || finished_; });
}

std::vector<unsigned char> InputRelay::head() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return head_;
}

std::optional<uint64_t> InputRelay::ended_at() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_) return std::nullopt;
    return total_;
}

int InputRelay::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

} // namespace velmo_cli
