// libsndfile as the converter drives it: its messages made into ours, the
// lock around its process-wide error state and standard error.
#ifndef VELMO_RESAMPLE_SNDFILE_SUPPORT_H
#define VELMO_RESAMPLE_SNDFILE_SUPPORT_H

#include <sndfile.h>

#include <mutex>
#include <string>

namespace velmo_cli {

std::string audio_library_version();

// libsndfile reports a failed open in process-wide state, and the probe of an
// input points the process's standard error at /dev/null for a moment.  This
// lock is held across both, so that threads converting files at once neither
// read each other's errors nor print into the void: take it to print.
std::mutex &stderr_mutex();

// libsndfile's message without its "System error : " lead and final stop.
std::string sndfile_message(const char *text);

// Some of libsndfile's decoders (the MPEG one) print warnings of their own
// while a file is probed; errors here are one line, so a probe runs with
// standard error pointed at /dev/null.  Hold stderr_mutex() around it.
class StderrSilenced {
  public:
    StderrSilenced();
    ~StderrSilenced();
    StderrSilenced(const StderrSilenced &) = delete;
    StderrSilenced &operator=(const StderrSilenced &) = delete;

  private:
    int saved_;
};

// sf_open_fd() on a copy of `fd` that libsndfile owns: it closes the
// descriptor it was given when an open fails, whatever it was told, and a
// copy keeps that from closing a number another thread has opened since.
// Null with libsndfile's reason in `why` when it fails.  Takes
// stderr_mutex(), and silences standard error while reading a header.
SNDFILE *open_descriptor(int fd, int mode, SF_INFO &info, std::string &why);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_SNDFILE_SUPPORT_H
