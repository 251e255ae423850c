// Command-line parsing and the help text.
#include "options.h"

#include <string>
#include <vector>

#include "audio_input.h"
#include "formats.h"
#include "sndfile_support.h"
#include "velmodsp_version.h"
#include "cli_error.h"
#include "quality_levels.h"

namespace velmo_cli {
namespace {

// Turns argv into Options and produces the help and version texts. parse_options() walks the
// arguments once, splits off attached values and hands each value to a small parser that checks
// syntax and range; operands are collected on the way and matched to the single-file or -o form
// only at the end, because -o may follow them. Bad input leaves through usage_error(), which
// throws, so a normal return means the checks made here have passed.
struct FormatName {
    const char *name;
    SampleFormat format;
};

// Serves both directions: parse_format() looks names up here, and sample_format_name() takes the
// first entry with a given format. A format missing from this table would be shown as "?".
constexpr FormatName kFormatNames[] = {
    {"u8", SampleFormat::U8},         {"s8", SampleFormat::S8},   {"s16", SampleFormat::S16},
    {"s24", SampleFormat::S24},       {"s32", SampleFormat::S32}, {"float", SampleFormat::Float},
    {"double", SampleFormat::Double},
};

// Aliases accepted on input; the names above are the ones shown.
constexpr FormatName kFormatAliases[] = {
    {"8", SampleFormat::U8},   {"16", SampleFormat::S16},    {"24", SampleFormat::S24},
    {"32", SampleFormat::S32}, {"f32", SampleFormat::Float}, {"f64", SampleFormat::Double},
};

// Stricter than std::stoull, which skips leading spaces and accepts a sign, so that "-1" would
// wrap to a huge number. The callers run this check before converting, which also keeps
// std::stoull from throwing on text without digits.
bool is_digits(const std::string &s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Whole decimal number that fits in 32 bits unsigned; false otherwise.
bool parse_u32(const std::string &s, uint32_t &value) {
    // The largest 32-bit value, 4294967295, has ten digits, and any ten digits fit in 64 bits, so
    // std::stoull cannot overflow. Ten digits can still be too many, as in 4294967296, which the
    // next test refuses. On failure value is left untouched.
    if (!is_digits(s) || s.size() > 10) return false;
    const unsigned long long v = std::stoull(s);
    if (v > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// A rate in Hz: "48000", or thousands with a "k" suffix ("48k", "44.1k").
bool parse_rate_text(const std::string &text, uint32_t &rate) {
    std::string s = text;
    unsigned long long scale = 1;
    if (!s.empty() && (s.back() == 'k' || s.back() == 'K')) {
        // The suffix is removed before the digits are checked; "k" alone leaves an empty string,
        // which is_digits() refuses below.
        s.pop_back();
        scale = 1000;
    }
    std::string whole = s, fraction;
    const size_t dot = s.find('.');
    if (dot != std::string::npos) {
        if (scale == 1) return false; // a rate is a whole number of Hz
        whole = s.substr(0, dot);
        fraction = s.substr(dot + 1);
        // Three decimals of a thousand reach down to 1 Hz, so a fourth could not give a whole
        // rate. A dot with nothing after it, as in "44.k", fails as well.
        if (!is_digits(fraction) || fraction.size() > 3) return false;
    }
    // Ten digits times 1000 stay far below the 64-bit limit, so the range test at the end sees the
    // true value and not a wrapped one.
    if (!is_digits(whole) || whole.size() > 10) return false;
    unsigned long long v = std::stoull(whole) * scale;
    if (!fraction.empty()) {
        unsigned long long f = std::stoull(fraction);
        // Scales the fraction to thousandths by its length, not its value, so that leading zeros
        // count: "44.1k" adds 100 to 44000, while "44.05k" adds 50.
        for (size_t i = fraction.size(); i < 3; ++i) f *= 10;
        v += f;
    }
    if (v == 0 || v > kMaxRate) return false;
    rate = static_cast<uint32_t>(v);
    return true;
}

// `option` is the spelling the user typed, -r or --rate, so that the message names it the same
// way.
uint32_t parse_rate(const std::string &option, const std::string &text) {
    uint32_t rate = 0;
    if (!parse_rate_text(text, rate))
        usage_error("invalid rate " + quoted(text) + " for " + option +
                    ": expected a whole number of Hz from 1 to " + std::to_string(kMaxRate));
    return rate;
}

int parse_quality(const std::string &text) {
    uint32_t q = 0;
    // parse_u32() accepts no sign, so only the upper bound is left to test; the comparison is made
    // unsigned before the value is narrowed to int.
    if (!parse_u32(text, q) || q > static_cast<uint32_t>(kMaxQuality))
        usage_error("invalid quality " + quoted(text) + ": expected a level from 0 to " +
                    std::to_string(kMaxQuality));
    return static_cast<int>(q);
}

// Names are matched exactly and in lower case: "S16" is refused. No return follows the error
// because usage_error() never returns.
SampleFormat parse_format(const std::string &text) {
    for (const FormatName &f : kFormatNames)
        if (text == f.name) return f.format;
    for (const FormatName &f : kFormatAliases)
        if (text == f.name) return f.format;
    usage_error("unknown sample format " + quoted(text) +
                ": expected u8, s8, s16, s24, s32, float or double");
}

// Zero is refused here, which leaves it free to mean that -j was not given, as take_operands()
// reads it.
unsigned parse_jobs(const std::string &text) {
    uint32_t jobs = 0;
    if (!parse_u32(text, jobs) || jobs == 0 || jobs > kMaxJobs)
        usage_error("invalid job count " + quoted(text) + ": expected 1 to " +
                    std::to_string(kMaxJobs));
    return jobs;
}

std::string parse_type(const std::string &text) {
    std::string ext = text;
    // Accepts ".flac" as well as "flac" by dropping one leading dot. What is returned has no dot,
    // while the error message quotes the text as typed.
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (!is_container_extension(ext))
        usage_error("unknown container " + quoted(text) +
                    " for --type: expected an extension such as wav, flac, aiff, ogg or caf");
    return ext;
}

// Checks the operands against the form the options chose.
void take_operands(Options &opts, const std::vector<std::string> &operands) {
    // With -o every operand is an input, even when there are exactly two, so the last one is not
    // taken for an output name. Returning here also skips the checks below, which refuse -R and -j
    // in the single-file form.
    if (!opts.output_dir.empty()) {
        if (operands.empty())
            usage_error("no input files: expected -o OUTDIR INPUT... (try --help)");
        for (const std::string &name : operands)
            if (name == "-") usage_error("standard input cannot be one of the inputs of -o OUTDIR");
        opts.inputs = operands;
        return;
    }
    if (opts.recursive) usage_error("-R walks folders given with -o OUTDIR (try --help)");
    if (opts.jobs != 0) usage_error("-j applies to several files converted with -o OUTDIR");
    // Both wrong counts share one message: one name or none is "missing", three or more "too
    // many".
    if (operands.size() != 2)
        usage_error(std::string(operands.size() < 2 ? "missing" : "too many") +
                    " file names: expected INPUT OUTPUT, or -o OUTDIR INPUT... (try --help)");
    // "-" is passed on unchanged for either operand; only the -o form refuses it.
    opts.input = operands[0];
    opts.output = operands[1];
}

Ratio parse_ratio(const std::string &text) {
    const size_t slash = text.find('/');
    Ratio r{0, 0};
    // The slash is tested first, because without one slash + 1 would wrap to 0. The rest must be
    // all digits, so "147/" and "1/2/3" are both refused. The terms are kept as typed: 2/4 is not
    // reduced here.
    if (slash == std::string::npos || !parse_u32(text.substr(0, slash), r.in_frames) ||
        !parse_u32(text.substr(slash + 1), r.out_frames) || r.in_frames == 0 || r.out_frames == 0)
        usage_error("invalid ratio " + quoted(text) +
                    ": expected NUM/DEN, two whole numbers from 1 to 4294967295");
    return r;
}

RawInput parse_raw_input(const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        // For the last field colon is npos, and the oversized length makes substr() take the rest
        // of the text. "44100:2:s16" gives three parts; a trailing colon would add an empty
        // fourth, which the count below refuses.
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (parts.size() != 3)
        usage_error("invalid --raw-in " + quoted(text) + ": expected RATE:CHANNELS:FORMAT, " +
                    "e.g. 44100:2:s16");
    RawInput raw{0, 0, SampleFormat::S16};
    // This uses the same rate syntax as -r, so "44.1k:2:s16" is accepted, but calls
    // parse_rate_text() directly so that the message can name --raw-in.
    if (!parse_rate_text(parts[0], raw.rate))
        usage_error("invalid rate " + quoted(parts[0]) + " in --raw-in: expected a whole " +
                    "number of Hz from 1 to " + std::to_string(kMaxRate));
    if (!parse_u32(parts[1], raw.channels) || raw.channels == 0 || raw.channels > kMaxChannels)
        usage_error("invalid channel count " + quoted(parts[1]) + " in --raw-in: expected 1 to " +
                    std::to_string(kMaxChannels));
    // Aliases work here too, and a bad format gets the general message of parse_format(), without
    // a mention of --raw-in.
    raw.format = parse_format(parts[2]);
    return raw;
}

} // namespace

// The inverse of parse_format(), by the main names only: a format given as "f32" is shown as
// "float".
const char *sample_format_name(SampleFormat format) {
    for (const FormatName &f : kFormatNames)
        if (f.format == format) return f.name;
    return "?";
}

Options parse_options(int argc, char **argv) {
    Options opts;
    std::vector<std::string> operands;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        // Split "--name=value" and "-xVALUE"; `value` is set when attached.
        std::string name = arg;
        std::optional<std::string> value;
        if (arg.compare(0, 2, "--") == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
            }
        } else if (arg.size() > 2) {
            name = arg.substr(0, 2);
            value = arg.substr(2);
        }
        auto take_value = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= argc) usage_error("option " + name + " needs a value (try --help)");
            return argv[++i];
        };
        auto no_value = [&]() {
            if (value) usage_error("option " + name + " takes no value (try --help)");
        };

        if (name == "-h" || name == "--help") {
            no_value();
            opts.action = Options::Action::Help;
            return opts;
        } else if (name == "--version") {
            no_value();
            opts.action = Options::Action::Version;
            return opts;
        } else if (name == "-r" || name == "--rate") {
            opts.rate = parse_rate(name, take_value());
        } else if (name == "--ratio") {
            opts.ratio = parse_ratio(take_value());
        } else if (name == "-q" || name == "--quality") {
            opts.quality = parse_quality(take_value());
        } else if (name == "-f" || name == "--format") {
            opts.format = parse_format(take_value());
        } else if (name == "--raw-in") {
            opts.raw_in = parse_raw_input(take_value());
        } else if (name == "--no-trim") {
            no_value();
            opts.trim = false;
        } else if (name == "--force") {
            no_value();
            opts.force = true;
        } else if (name == "--accept-truncated") {
            no_value();
            opts.accept_truncated = true;
        } else if (name == "--quiet") {
            no_value();
            opts.quiet = true;
        } else if (name == "-o" || name == "--output-dir") {
            opts.output_dir = take_value();
            if (opts.output_dir.empty()) usage_error("empty folder name for " + name);
        } else if (name == "-R" || name == "--recursive") {
            no_value();
            opts.recursive = true;
        } else if (name == "-j" || name == "--jobs") {
            opts.jobs = parse_jobs(take_value());
        } else if (name == "--type") {
            opts.type = parse_type(take_value());
        } else {
            usage_error("unknown option " + quoted(arg) + " (try --help)");
        }
    }
    take_operands(opts, operands);
    if (!opts.rate && !opts.ratio) usage_error("no output rate: give -r HZ or --ratio NUM/DEN");
    return opts;
}

std::string help_text() {
    std::string text =
        "Usage: velmo-resample [options] INPUT OUTPUT\n"
        "       velmo-resample [options] -o OUTDIR INPUT...\n"
        "\n"
        "Converts an audio file to another sampling rate. INPUT is any file libsndfile\n"
        "reads (WAV, FLAC, AIFF, OGG...). OUTPUT keeps the input's container and sample\n"
        "format, unless its name ends in the extension of another container (.wav,\n"
        ".flac, .aiff, .au, .caf, .raw...) or -f chooses the samples. \"-\" as INPUT reads\n"
        "standard input (WAV, or raw with --raw-in); as OUTPUT, writes standard output.\n"
        "A named pipe as OUTPUT is written as a stream, a device only with --force; a\n"
        "link as OUTPUT writes the file it leads to, one that leads nowhere is refused.\n"
        "\n"
        "With -o, every INPUT file, and the audio files in every INPUT folder, are\n"
        "converted into OUTDIR under their own names, several at once. Folders are\n"
        "searched for names with an audio extension, hidden names left out; with -R\n"
        "their subfolders too, and OUTDIR mirrors the tree. An output that exists is\n"
        "skipped (so a second run finishes an interrupted one) unless --force is given.\n"
        "A file that fails is reported on one line and the others go on.\n"
        "\n"
        "Options:\n"
        "  -r, --rate HZ         output rate in Hz (48000, or 48k, 44.1k)\n"
        "      --ratio NUM/DEN   exact ratio: NUM input frames become DEN output frames\n"
        "                        (44100 to 48000 Hz is 147/160); the header gets the rate\n"
        "                        of -r if given, else the input rate times DEN/NUM\n"
        "                        rounded to the nearest Hz (48000 by 7/5: 34286)\n"
        "  -q, --quality 0..10   filter quality (default " +
        std::to_string(kDefaultQuality) +
        "; levels below)\n"
        "  -f, --format FMT      output samples: u8, s8, s16, s24, s32, float, double\n"
        "      --raw-in RATE:CHANNELS:FMT\n"
        "                        read INPUT as headerless little-endian samples,\n"
        "                        e.g. 44100:2:s16 (FMT as for -f)\n"
        "      --no-trim         keep the filter's leading delay: the output starts\n"
        "                        with it and is longer by it\n"
        "  -o, --output-dir OUTDIR\n"
        "                        convert the INPUT files and folders into OUTDIR\n"
        "  -R, --recursive       with -o, walk the INPUT folders' subfolders too and\n"
        "                        mirror their tree in OUTDIR\n"
        "  -j, --jobs N          with -o, convert N files at once, 1 to 1024 (default:\n"
        "                        one per core)\n"
        "      --type EXT        output container, named by its extension (wav, flac,\n"
        "                        aiff, ogg, caf...); with -o, outputs are named NAME.EXT\n"
        "      --force           overwrite OUTPUT, or the outputs in OUTDIR, if they\n"
        "                        exist; write to an OUTPUT that is a device\n"
        "      --accept-truncated\n"
        "                        exit 0 for an input that ends before its header's length\n"
        "                        (converted as far as it goes, with a warning), not 3\n"
        "      --quiet           no progress bar and no summary\n"
        "  -h, --help            show this text\n"
        "      --version         show the program's and the libraries' versions\n"
        "\n"
        "Length and alignment: N frames at A Hz become round(N*B/A) frames at B Hz,\n"
        "time-aligned with the input: the filter's delay is dropped at the start and its\n"
        "tail is drained at the end.\n"
        "\n"
        "Precision: 8- and 16-bit input is converted as 16-bit words; 24-bit, 32-bit\n"
        "and float input is read at full scale (+-1.0) and rounded to the nearest\n"
        "16-bit word, then converted as words. The output therefore has 16-bit\n"
        "precision in any format. Samples that reach full scale on the way in or out\n"
        "are counted as clipped.\n"
        "\n";
    text += kQualityHeading;
    for (const QualityLevel &q : kQualityLevels) {
        text += q.level < 10 ? "   " : "  ";
        text += std::to_string(q.level) + "  " + q.summary + "\n";
    }
    text += kQualitySpeeds;
    text += "\n"
            "Examples:\n"
            "  velmo-resample -r 48000 in.wav out.wav\n"
            "  velmo-resample -q 10 -f s24 -r 96k in.flac out.flac\n"
            "  velmo-resample --ratio 1001/1000 -r 48000 in48k.wav faster.wav\n"
            "  cat in.raw | velmo-resample --raw-in 44100:2:s16 -r 48k - - > out.raw\n"
            "  velmo-resample -r 16k -R --type flac -o corpus16k corpus/\n"
            "\n"
            "Exit status: 0 on success, 1 when the conversion (or with -o, any file) fails,\n"
            "2 for a bad command line, or for two inputs that -o would write to one output\n"
            "name, 3 when an input (with -o, any input) ends before the length its header\n"
            "promises: it is converted as far as it goes, and kept. Errors leave no output\n"
            "file behind; Ctrl-C removes the files in progress and keeps the finished ones.\n";
    return text;
}

std::string version_text() {
    return std::string("velmo-resample ") + VELMO_RESAMPLE_VERSION + " (libvelmodsp " +
           VELMODSP_VERSION_STRING + ", " + audio_library_version() + ")\n";
}

} // namespace velmo_cli
