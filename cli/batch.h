// The batch form, velmo-resample -o OUTDIR INPUT...: many files converted at
// once, each as the single-file form would, with one progress line and one
// summary for the whole job.
#ifndef VELMO_RESAMPLE_BATCH_H
#define VELMO_RESAMPLE_BATCH_H

namespace velmo_cli {

struct Options;

// Converts every input; returns the exit code (1 if any file failed, else 3
// if any input was truncated, unless accepted).  On
// SIGINT, SIGTERM or SIGHUP the workers abandon their files, whose temporary
// outputs are removed, and the process ends by that signal.  Throws CliError
// for a fault of the whole job (two inputs bound for one output, an output
// folder that cannot be made), before anything is written.
int run_batch(const Options &opts);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_BATCH_H
