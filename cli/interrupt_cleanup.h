// The temporary output of a run writing one file, removed when the process
// is interrupted (SIGINT, SIGTERM, SIGHUP) before the handler lets the
// signal end it.  A process converting many files at once blocks those
// signals instead and stops its workers itself (batch.cpp).
#ifndef VELMO_RESAMPLE_INTERRUPT_CLEANUP_H
#define VELMO_RESAMPLE_INTERRUPT_CLEANUP_H

#include <signal.h>

#include <string>

namespace velmo_cli {

// Installs the handlers, and makes a file-size limit a write error instead
// of a signal.  Until it is called, registering does nothing.
void install_cleanup_handlers();

// Blocks the interrupting signals while a temporary name is created and
// registered, or removed and dropped, so that the handler never sees half a
// path, nor a path that is gone or not yet registered.
class SignalsBlocked {
  public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked &) = delete;
    SignalsBlocked &operator=(const SignalsBlocked &) = delete;

  private:
    sigset_t saved_;
};

// The temporary file the handler removes; one at a time.
void register_temp(const std::string &path);
void unregister_temp();

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_INTERRUPT_CLEANUP_H
