#include "gil.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace py = pybind11;

namespace velmodsp_py {
namespace {

// Set by the exit hook, which Python runs (atexit) before it begins to
// finalize: from then on a thread other than the exiting one never asks for
// the GIL again.
std::atomic<bool> g_exiting{false};
std::atomic<unsigned long> g_exit_thread{0};
// Threads between their check of g_exiting and the GIL in hand: the exit
// hook lets them through before the interpreter finalizes.
std::atomic<int> g_waiting{0};
std::atomic<uint64_t> g_generation{0};

bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

bool must_park() {
    return g_exiting.load() && PyThread_get_thread_ident() != g_exit_thread.load();
}

[[noreturn]] void park() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The GIL taken back by a thread that released it, unless the interpreter is
// exiting, where the thread parks instead (gil.h).
void reacquire(PyThreadState *state) {
    g_waiting.fetch_add(1);
    if (must_park() || (finalizing() && g_exit_thread.load() == 0)) {
        g_waiting.fetch_sub(1);
        park();
    }
    PyEval_RestoreThread(state);
    g_waiting.fetch_sub(1);
    if (must_park()) {
        PyEval_SaveThread();
        park();
    }
}

void on_exit() {
    g_exit_thread.store(PyThread_get_thread_ident());
    g_exiting.store(true);
    // A thread already asking for the GIL gets it once, sees the flag and
    // parks; give every such thread that chance before finalizing begins.
    for (int i = 0; i < 1000 && g_waiting.load() > 0; ++i) {
        Released unlocked;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void after_fork_in_child() {
    // The threads of the parent are gone, and so is whatever they waited for.
    g_waiting.store(0);
    g_generation.fetch_add(1);
}

} // namespace

void install_thread_hooks(py::module_ &m) {
    static bool installed = false;
    if (!installed) {
        pthread_atfork(nullptr, nullptr, after_fork_in_child);
        installed = true;
    }
    py::module_::import("atexit").attr("register")(py::cpp_function(&on_exit));
    (void)m;
}

uint64_t fork_generation() {
    return g_generation.load(std::memory_order_relaxed);
}

Released::Released() : state_(PyEval_SaveThread()) {}
Released::~Released() {
    reacquire(state_);
}

Reacquired::Reacquired(bool released) {
    if (!released) return;
    // The thread's own state, which Released handed back to Python.
    state_ = PyGILState_GetThisThreadState();
    reacquire(state_);
}
Reacquired::~Reacquired() {
    if (state_ != nullptr) PyEval_SaveThread();
}

} // namespace velmodsp_py
