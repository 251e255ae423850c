// Choosing the output's container and sample format.
#include "output_format.h"

#include <sndfile.h>

#include "audio_input.h"
#include "cli_error.h"
#include "format_probe.h"
#include "formats.h"
#include "options.h"

namespace velmo_cli {

// Builds the format word from three parts, container, sample coding and byte order. Each starts as
// the input's and is replaced only where the options, the name or the container's limits call for
// it, so input and output in the same container normally share one format word.
int choose_output_format(const AudioInput &input, const std::string &output_name,
                         const std::optional<std::string> &type,
                         std::optional<SampleFormat> requested, uint32_t out_rate) {
    const int in_major = input.format() & SF_FORMAT_TYPEMASK;
    int major = in_major;
    int sub = input.format() & SF_FORMAT_SUBMASK;
    int endian = input.format() & SF_FORMAT_ENDMASK;
    const std::string ext = type                 ? lower(*type)
                            : output_name == "-" ? ""
                                                 : extension_of(output_name);
    if (!ext.empty()) {
        // Zero means the extension names no container, and the input's is kept. It is also kept
        // when both belong to the WAV family, so a .wav name doesn't change which WAV variant is
        // written.
        const int named = container_for_extension(ext);
        if (named != 0 && named != in_major && !(wav_family(named) && wav_family(in_major)))
            major = named;
    }
    const uint32_t channels = input.channels();
    // The input's byte order means nothing in a new container, which gets its default; raw output
    // has no header to record one, so little-endian is named outright.
    if (major != in_major) endian = major == SF_FORMAT_RAW ? SF_ENDIAN_LITTLE : SF_ENDIAN_FILE;

    if (requested) {
        // Not tested here: a requested format the container refuses must reach the failure below,
        // not be swapped silently for another.
        sub = subformat_of(*requested);
    } else if (ext == "opus" && major == SF_FORMAT_OGG) {
        // Ogg holds both Vorbis and Opus, so the extension picks the coding, even for input that
        // is already Ogg.
        sub = SF_FORMAT_OPUS;
    } else if (!format_valid(major | sub | endian, out_rate, channels) ||
               (major != in_major && is_lossy_subformat(sub))) {
        // Another container: keep the precision where it can.  A lossy coding
        // stays in its own container: libsndfile accepts MPEG in WAV, for
        // one, but writes none.
        const int wide = input.path() == SamplePath::Int16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24;
        const int candidates[] = {wide, SF_FORMAT_PCM_16, SF_FORMAT_FLOAT, SF_FORMAT_VORBIS,
                                  SF_FORMAT_MPEG_LAYER_III};
        // The first coding the container accepts wins. Float WAV to FLAC, which has no float,
        // becomes 24-bit unless the input's path is Int16; Ogg refuses PCM and float and so
        // reaches Vorbis. If none fits, sub is unchanged and the check below fails.
        for (int c : candidates)
            if (format_valid(major | c | endian, out_rate, channels)) {
                sub = c;
                break;
            }
    }
    const int format = major | sub | endian;
    if (!format_valid(format, out_rate, channels)) {
        const std::string what = requested ? std::string(sample_format_name(*requested))
                                           : sample_format_description(format);
        fail("the " + container_name(major) + " container cannot hold " + what + " samples (" +
             std::to_string(channels) + " channels at " + std::to_string(out_rate) +
             " Hz); choose the sample format with -f or another container");
    }
    check_rate_storable(format, out_rate, channels);
    return format;
}

} // namespace velmo_cli
