// The real-time watch of the loop tests (rt_guard.h).
#include "rt_guard.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>

namespace rt_guard {
namespace {

std::atomic<std::uint64_t> counted{0};
std::atomic<unsigned> trapped{0};
std::atomic<long> first_trap{-1};
std::atomic<bool> armed{false};
thread_local bool counting = false;

// What alsa-lib's waits and clocks need; the rest is reported to the
// supervisor, which notes it and lets it run.
constexpr long kAllowed[] = {
#ifdef __NR_poll
    __NR_poll,
#endif
    __NR_ppoll,
#ifdef __NR_clock_gettime
    __NR_clock_gettime,
#endif
#ifdef __NR_clock_gettime64
    __NR_clock_gettime64,
#endif
#ifdef __NR_gettimeofday
    __NR_gettimeofday,
#endif
    __NR_exit,
};

// The unfiltered thread that answers the watched thread's calls: each is
// noted while the watch is armed, then carried out as asked.
class Supervisor {
  public:
    Supervisor() : thread_([this] { serve(); }) {}
    ~Supervisor() {
        done_.store(true);
        thread_.join();
        const int fd = fd_.load();
        if (fd >= 0) close(fd);
    }
    void listen(int fd) { fd_.store(fd); }

  private:
    void serve() {
        seccomp_notif request;
        seccomp_notif_resp response;
        while (!done_.load()) {
            const int fd = fd_.load();
            pollfd p = {fd, POLLIN, 0};
            if (fd < 0 || poll(&p, 1, 100) == 0) {
                const timespec pause = {0, 1000000};
                if (fd < 0) nanosleep(&pause, nullptr);
                continue;
            }
            if (!(p.revents & POLLIN)) {
                // The watched thread has ended: wait for the next one.
                int expected = fd;
                if (fd_.compare_exchange_strong(expected, -1)) close(fd);
                continue;
            }
            std::memset(&request, 0, sizeof request);
            if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) continue;
            if (armed.load()) {
                long expected = -1;
                first_trap.compare_exchange_strong(expected, request.data.nr);
                trapped.fetch_add(1);
            }
            std::memset(&response, 0, sizeof response);
            response.id = request.id;
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            (void)ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &response);
        }
    }

    std::atomic<int> fd_{-1};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The filter on the calling thread, its listener with the supervisor.
bool install_filter(sock_fprog &program, std::string &why) {
    // Started before the filter: once it is in place, starting a thread is
    // a call that needs an answer.
    static Supervisor *supervisor = nullptr;
    if (supervisor == nullptr) supervisor = new Supervisor;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        why = std::string("no seccomp filter (") + std::strerror(errno) +
              "): system calls not checked";
        return false;
    }
    const long fd =
        syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    if (fd < 0) {
        why = std::string("no seccomp filter with a listener here (") + std::strerror(errno) +
              "; user-mode emulation has none): system calls not checked";
        return false;
    }
    armed.store(true);
    supervisor->listen(static_cast<int>(fd));
    return true;
}

} // namespace

bool watch_this_thread(std::string &why) {
    constexpr std::size_t n = sizeof kAllowed / sizeof kAllowed[0];
    sock_filter code[2 * n + 2];
    std::size_t k = 0;
    code[k++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    for (long nr : kAllowed) {
        code[k++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(nr), 0, 1);
        code[k++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    }
    code[k++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF);
    sock_fprog program = {static_cast<unsigned short>(k), code};
    const bool filtered = install_filter(program, why);
    // What the watch itself needs is allocated by now; from here on every
    // allocation is the watched thread's.
    counting = true;
    return filtered;
}

void stop_counting() {
    counting = false;
    armed.store(false);
}

void reset() {
    counted.store(0);
    trapped.store(0);
    first_trap.store(-1);
}

std::uint64_t allocations() {
    return counted.load();
}

unsigned trapped_calls() {
    return trapped.load();
}

long first_trapped_call() {
    return first_trap.load();
}

#ifdef VELMO_RT_GUARD_ALLOCATIONS
bool built() {
    return true;
}
#else
bool built() {
    return false;
}
#endif

} // namespace rt_guard

#ifdef VELMO_RT_GUARD_ALLOCATIONS
// malloc and its kin, replaced for the whole program: counted on a watched
// thread, then handed to the C library's own.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

static inline void note() {
    if (rt_guard::counting) rt_guard::counted.fetch_add(1, std::memory_order_relaxed);
}

void *malloc(size_t size) {
    note();
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
    note();
    return __libc_calloc(count, size);
}
void *realloc(void *p, size_t size) {
    note();
    return __libc_realloc(p, size);
}
void free(void *p) {
    if (p != nullptr) note();
    __libc_free(p);
}
void *memalign(size_t alignment, size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
void *aligned_alloc(size_t alignment, size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, size_t alignment, size_t size) {
    note();
    void *p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
}
#endif
