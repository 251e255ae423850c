// The output's format word, chosen from the input's, the output's name and
// the options.
#ifndef VELMO_RESAMPLE_OUTPUT_FORMAT_H
#define VELMO_RESAMPLE_OUTPUT_FORMAT_H

#include <cstdint>
#include <optional>
#include <string>

namespace velmo_cli {

class AudioInput;
enum class SampleFormat;

// The input's container unless `type` or else the output name's extension
// names another one, and the input's sample format unless `requested` says
// otherwise.  Throws CliError, before any work, when the container cannot
// hold the samples or store the rate.
int choose_output_format(const AudioInput &input, const std::string &output_name,
                         const std::optional<std::string> &type,
                         std::optional<SampleFormat> requested, uint32_t out_rate);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_OUTPUT_FORMAT_H
