// The handlers and the registered temporary file.
#include "interrupt_cleanup.h"

#include <unistd.h>

#include <cstdio>

namespace velmo_cli {
namespace {

// The temporary file being written, for the signal handler; empty when none.
char g_temp_path[4096];
volatile sig_atomic_t g_have_temp = 0;
// Set once, before any output is opened, by install_cleanup_handlers().
bool g_cleanup_handlers = false;

extern "C" void remove_temp_and_reraise(int sig) {
    if (g_have_temp) unlink(g_temp_path);
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

SignalsBlocked::SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

SignalsBlocked::~SignalsBlocked() {
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

void register_temp(const std::string &path) {
    if (!g_cleanup_handlers) return;
    std::snprintf(g_temp_path, sizeof g_temp_path, "%s", path.c_str());
    g_have_temp = 1;
}

void unregister_temp() {
    if (!g_cleanup_handlers) return;
    g_have_temp = 0;
}

void install_cleanup_handlers() {
    g_cleanup_handlers = true;
    struct sigaction sa {};
    sa.sa_handler = remove_temp_and_reraise;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // Past a file-size limit, writes fail with EFBIG and are reported.
    signal(SIGXFSZ, SIG_IGN);
}

} // namespace velmo_cli
