// The plan of a batch: which files are converted and under which names.  All
// of it is settled before the first output is written, so that two inputs
// bound for one output name stop the job while nothing has been touched.
#ifndef VELMO_RESAMPLE_BATCH_PLAN_H
#define VELMO_RESAMPLE_BATCH_PLAN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo_cli {

struct BatchFile {
    std::string input;
    std::string output;
    // The input's size, to weigh the file in the time left.
    uint64_t bytes;
};

// An input found but not worth opening (gone, not a regular file, a folder
// that cannot be listed): reported as a failed file.
struct PlanFault {
    std::string input;
    std::string message;
};

struct BatchPlan {
    std::vector<BatchFile> files;
    std::vector<PlanFault> faults;
};

// Files are taken as given; folders give their audio files (names with an
// audio extension, hidden names left out), with `recursive` from every
// subfolder too, each under its path below the folder.  Outputs go to
// `output_dir` under the same relative name, with the extension `type` when
// given.  The output folder itself is never searched.  Throws CliError (a
// usage error) when two inputs map to one output.
BatchPlan plan_batch(const std::vector<std::string> &inputs, const std::string &output_dir,
                     bool recursive, const std::optional<std::string> &type);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_BATCH_PLAN_H
