// Running a batch: the plan, the workers, the signals that stop them, and
// the counts.
#include "batch.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "posix_io.h"
#include "batch_plan.h"
#include "batch_progress.h"
#include "cli_error.h"
#include "file_conversion.h"
#include "options.h"
#include "worker_pool.h"

namespace velmo_cli {
namespace {

// Thrown from a file's progress callback when the job is stopped; the
// output's destructor then removes its temporary file.
struct Interrupted {};

// Creates `folder` and the folders above it that are missing.
void make_folders(const std::string &folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            fail("cannot create folder " + quoted(prefix) + ": " + std::strerror(errno));
        if (slash == std::string::npos) return;
    }
}

std::string folder_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A file's error line names the file, once.
std::string error_line(const std::string &input, const std::string &message) {
    if (message.find(quoted(input)) != std::string::npos) return "velmo-resample: " + message;
    return "velmo-resample: " + quoted(input) + ": " + message;
}

// Why a job found nothing to convert, on one line.
std::string nothing_found(const Options &opts) {
    std::string names;
    bool output_given = false;
    for (const std::string &input : opts.inputs) {
        names += (names.empty() ? "" : ", ") + quoted(input);
        output_given = output_given || same_file(input, opts.output_dir);
    }
    return "no audio file to convert in " + names +
           (output_given ? " (the output folder itself is never searched)" : "");
}

class Job {
  public:
    Job(const Options &opts, const BatchPlan &plan, JobCounters &counters, BatchProgress &progress)
        : opts_(opts), plan_(plan), counters_(counters), progress_(progress) {}

    void stop() { stop_.store(true); }

    // One worker's task: file `i` converted, skipped or reported.  The audio
    // of a file that is not converted in the end leaves the job's total.
    void run(size_t i) {
        const BatchFile &file = plan_.files[i];
        Counted counted;
        try {
            switch (convert(file, counted)) {
            case Outcome::converted:
                ++counters_.converted;
                break;
            case Outcome::truncated:
                ++counters_.truncated;
                break;
            case Outcome::skipped:
                ++counters_.skipped;
                break;
            }
            return;
        } catch (const Interrupted &) {
            counters_.audio_micros -= counted.micros;
            return;
        } catch (const CliError &e) {
            progress_.report(error_line(file.input, e.what()));
        } catch (const std::bad_alloc &) {
            progress_.report(error_line(file.input, "out of memory"));
        } catch (const std::exception &e) {
            progress_.report(error_line(file.input, e.what()));
        }
        counters_.audio_micros -= counted.micros;
        counters_.work_done += file.bytes - counted.bytes;
        ++counters_.failed;
    }

  private:
    // What a file has added to the job's counters so far.
    struct Counted {
        uint64_t bytes = 0;
        uint64_t micros = 0;
    };

    enum class Outcome { converted, truncated, skipped };

    // Skipped when the output exists and is kept.
    Outcome convert(const BatchFile &file, Counted &counted) {
        struct stat sb {};
        if (::lstat(file.output.c_str(), &sb) == 0) {
            if (same_file(file.input, file.output))
                fail("the output " + quoted(file.output) + " would replace its input " +
                     quoted(file.input));
            if (!opts_.force) {
                counters_.work_total -= file.bytes;
                return Outcome::skipped;
            }
        }
        make_folders(folder_of(file.output));
        const FileReport report = convert_file(
            opts_, file.input, file.output, [&](const InputShape &shape, uint64_t frames) {
                const uint64_t micros = frames * 1000000 / shape.rate;
                counters_.audio_micros += micros - counted.micros;
                counted.micros = micros;
                if (shape.frames_hint > 0) {
                    const uint64_t hint = static_cast<uint64_t>(shape.frames_hint);
                    const uint64_t bytes = static_cast<uint64_t>(
                        static_cast<double>(file.bytes) *
                        static_cast<double>(std::min(frames, hint)) / static_cast<double>(hint));
                    counters_.work_done += bytes - counted.bytes;
                    counted.bytes = bytes;
                }
                if (stop_.load()) throw Interrupted{};
            });
        counters_.work_done += file.bytes - counted.bytes;
        counted.bytes = file.bytes;
        counters_.clipped += report.stats.clipped;
        if (!report.truncated()) return Outcome::converted;
        progress_.report("velmo-resample: " + short_input_warning(file.input, report));
        return Outcome::truncated;
    }

    const Options &opts_;
    const BatchPlan &plan_;
    JobCounters &counters_;
    BatchProgress &progress_;
    std::atomic<bool> stop_{false};
};

// The signals that stop a job, blocked in every thread and taken by the
// main thread with sigtimedwait().
class StopSignals {
  public:
    StopSignals() {
        sigemptyset(&set_);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, sig);
        pthread_sigmask(SIG_BLOCK, &set_, &saved_);
    }
    ~StopSignals() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // The signal that arrived within `millis` milliseconds, or 0.
    int wait(long millis) {
        const timespec timeout{0, millis * 1000000L};
        const int sig = sigtimedwait(&set_, nullptr, &timeout);
        return sig > 0 ? sig : 0;
    }

    // Ends the process by `sig`, as if it had not been caught.
    [[noreturn]] void die_by(int sig) {
        signal(sig, SIG_DFL);
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
        raise(sig);
        std::_Exit(128 + sig);
    }

  private:
    sigset_t set_;
    sigset_t saved_;
};

} // namespace

int run_batch(const Options &opts) {
    // Read before any worker creates a file.
    creation_mask();
    // Past a file-size limit, writes fail with EFBIG and are reported.
    signal(SIGXFSZ, SIG_IGN);
    const BatchPlan plan = plan_batch(opts.inputs, opts.output_dir, opts.recursive, opts.type);
    if (plan.files.empty() && plan.faults.empty()) fail(nothing_found(opts));
    make_folders(opts.output_dir);

    StopSignals signals;
    JobCounters counters;
    for (const BatchFile &file : plan.files) counters.work_total += file.bytes;
    BatchProgress progress(!opts.quiet && isatty(STDERR_FILENO),
                           plan.files.size() + plan.faults.size(), counters);
    for (const PlanFault &fault : plan.faults) {
        progress.report("velmo-resample: " + fault.message);
        ++counters.failed;
    }

    Job job(opts, plan, counters, progress);
    int stopped_by = 0;
    const unsigned threads = static_cast<unsigned>(
        std::min<size_t>(opts.jobs != 0 ? opts.jobs : available_cores(), plan.files.size()));
    if (threads > 0) {
        WorkerPool pool(threads, plan.files.size(), [&job](size_t i) { job.run(i); });
        while (!pool.finished()) {
            const int sig = signals.wait(20);
            if (sig != 0 && stopped_by == 0) {
                stopped_by = sig;
                job.stop();
                pool.stop();
            }
            progress.tick();
        }
        pool.join();
    }
    progress.clear();

    if (stopped_by != 0) {
        progress.report("velmo-resample: interrupted: " + progress.summary() +
                        "; the files in progress were removed");
        signals.die_by(stopped_by);
    }
    if (!opts.quiet) progress.report("velmo-resample: " + progress.summary());
    if (counters.failed > 0) return kExitFailure;
    return counters.truncated > 0 && !opts.accept_truncated ? kExitTruncated : 0;
}

} // namespace velmo_cli
