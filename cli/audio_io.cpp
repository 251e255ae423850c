// Audio files through libsndfile, and an output that is complete or absent.
#include "audio_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli_error.h"
#include "options.h"
#include "temp_files.h"

namespace velmo_cli {
namespace {

// --- temporary output and signals -----------------------------------------

// The temporary file being written, for the signal handler; empty when none.
char g_temp_path[4096];
// Tested by the handler before it uses g_temp_path. sig_atomic_t is a type a signal handler may
// read, and volatile makes each test read memory.
volatile sig_atomic_t g_have_temp = 0;
// Set once, before any output is opened, by install_cleanup_handlers().
bool g_cleanup_handlers = false;

// The handler uses just unlink, signal and raise, which are async-signal-safe. The signal is
// blocked while its own handler runs, so the raised one stays pending until the return and then
// takes the default action. The parent process therefore sees a death by that signal and not an
// ordinary exit.
extern "C" void remove_temp_and_reraise(int sig) {
    if (g_have_temp) unlink(g_temp_path);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Blocks the interrupting signals while the temporary name is registered or
// dropped, so that the handler never sees half a path.
class SignalsBlocked {
  public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    // Restores the mask saved by the constructor instead of unblocking the three signals, so a
    // caller that had already blocked one keeps it blocked. A signal that arrived meanwhile is
    // delivered here.
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

  private:
    sigset_t saved_;
};

// The path is written before the flag is set. Callers hold a SignalsBlocked across this call and
// the creation or removal of the file itself. Without installed handlers nothing would read the
// name, so it is not recorded.
void register_temp(const std::string &path) {
    if (!g_cleanup_handlers) return;
    std::snprintf(g_temp_path, sizeof g_temp_path, "%s", path.c_str());
    g_have_temp = 1;
}

void unregister_temp() {
    if (!g_cleanup_handlers) return;
    g_have_temp = 0;
}

// --- formats ----------------------------------------------------------------

int subformat_of(SampleFormat format) {
    switch (format) {
    case SampleFormat::U8:
        return SF_FORMAT_PCM_U8;
    case SampleFormat::S8:
        return SF_FORMAT_PCM_S8;
    case SampleFormat::S16:
        return SF_FORMAT_PCM_16;
    case SampleFormat::S24:
        return SF_FORMAT_PCM_24;
    case SampleFormat::S32:
        return SF_FORMAT_PCM_32;
    case SampleFormat::Float:
        return SF_FORMAT_FLOAT;
    case SampleFormat::Double:
        return SF_FORMAT_DOUBLE;
    }
    // Reached just for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new SampleFormat is not handled.
    return SF_FORMAT_PCM_16;
}

// Encodings that decode to at most 16 bits: read as 16-bit words, they are
// exact.
bool is_16bit_subformat(int sub) {
    switch (sub) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
    case SF_FORMAT_DWVW_12:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_DPCM_8:
    case SF_FORMAT_DPCM_16:
    case SF_FORMAT_ALAC_16:
        return true;
    // Anything not listed, such as 24-bit PCM, float or Vorbis, is read through the float path by
    // AudioInput, because 16-bit words would lose precision.
    default:
        return false;
    }
}

// Encodings written from floats at full scale +-1.0; all others take 16-bit
// words, which libsndfile widens or narrows exactly.
bool is_float_subformat(int sub) {
    switch (sub) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return true;
    default:
        return false;
    }
}

// Bytes per sample of plain PCM and float data, 0 for coded formats.
uint64_t sample_bytes(int sub) {
    switch (sub) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    // Zero also tells AudioInput that an announced frame count cannot be turned into a byte count,
    // so a pipe with a coded format gets no length hint.
    default:
        return 0;
    }
}

// Asks libsndfile about the combination of container, encoding, byte order, rate and channels
// without opening a file. choose_output_format uses it to try out candidates.
bool format_valid(int format, uint32_t rate, uint32_t channels) {
    SF_INFO info{};
    info.format = format;
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels);
    return sf_format_check(&info) != 0;
}

// Takes either a container code or an encoding code, so callers mask the format word down to one
// of the two first.
std::string format_info_name(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name)
        return "unknown";
    return info.name;
}

// Changes ASCII letters alone and ignores the locale, so the bytes of a UTF-8 name pass through
// untouched.
std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The folder part is cut off first, so a dot in a folder name does not count: "a.b/take" gives an
// empty string, and "out/Take.1.WAV" gives "wav". A leading dot marks a hidden file, so ".wav" has
// no extension either.
std::string extension_of(const std::string &name) {
    const size_t slash = name.find_last_of('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    return lower(base.substr(dot + 1));
}

// The container an extension names, 0 for none.  The common names first, then
// whatever libsndfile lists.
int container_for_extension(const std::string &ext) {
    struct Alias {
        const char *ext;
        int major;
    };
    static const Alias aliases[] = {
        {"wav", SF_FORMAT_WAV},   {"wave", SF_FORMAT_WAV},  {"aif", SF_FORMAT_AIFF},
        {"aiff", SF_FORMAT_AIFF}, {"aifc", SF_FORMAT_AIFF}, {"au", SF_FORMAT_AU},
        {"snd", SF_FORMAT_AU},    {"raw", SF_FORMAT_RAW},   {"pcm", SF_FORMAT_RAW},
        {"flac", SF_FORMAT_FLAC}, {"ogg", SF_FORMAT_OGG},   {"oga", SF_FORMAT_OGG},
        {"opus", SF_FORMAT_OGG},  {"caf", SF_FORMAT_CAF},   {"w64", SF_FORMAT_W64},
        {"rf64", SF_FORMAT_RF64}, {"mp3", SF_FORMAT_MPEG},
    };
    for (const Alias &a : aliases)
        if (ext == a.ext) return a.major;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The field goes in as an index into libsndfile's list and comes back as the format code,
        // which is why the result below is masked from the same field.
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension &&
            ext == info.extension)
            return info.format & SF_FORMAT_TYPEMASK;
    }
    return 0;
}

// Containers that share the WAVE layout. choose_output_format treats them as interchangeable for a
// given extension, and open_direct uses this test to decide whether it must write a pipe's header
// itself.
bool wav_family(int major) {
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

// libsndfile's message without its "System error : " lead and final stop.
std::string sndfile_message(const char *text) {
    std::string s = text ? text : "unknown error";
    static const char lead[] = "System error : ";
    // sizeof counts the terminating zero, hence the minus one. Both leads are tried in turn, so
    // "System error : No such file or directory." becomes "No such file or directory".
    if (s.compare(0, sizeof lead - 1, lead) == 0) s = s.substr(sizeof lead - 1);
    static const char lead2[] = "Error : ";
    if (s.compare(0, sizeof lead2 - 1, lead2) == 0) s = s.substr(sizeof lead2 - 1);
    while (!s.empty() && (s.back() == '.' || s.back() == '\n')) s.pop_back();
    return s;
}

// Some of libsndfile's decoders (the MPEG one) print warnings of their own
// while a file is probed; errors here are one line, so the probe runs with
// standard error pointed at /dev/null.
class StderrSilenced {
  public:
    StderrSilenced() {
        // Text already buffered for standard error must leave before the descriptor is redirected,
        // or it would end up in /dev/null.
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Redirects just when the old descriptor was saved, since otherwise there would be no way
        // back. The descriptor belongs to the whole process, so the caller holds stderr_mutex()
        // for as long as this object lives.
        if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        if (null_fd >= 0) ::close(null_fd);
    }
    ~StderrSilenced() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StderrSilenced(const StderrSilenced &) = delete;
    StderrSilenced &operator=(const StderrSilenced &) = delete;

  private:
    int saved_;
};

std::string display(const std::string &name, const char *stream) {
    return name == "-" ? std::string(stream) : quoted(name);
}

// Appends the lowest bytes first: put_le(h, 18, 4) adds 12 00 00 00 in hexadecimal. Higher bits
// that do not fit are dropped, so the header code limits its sizes before calling this.
void put_le(std::vector<unsigned char> &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A pipe may take part of a block, so the loop advances by what was accepted. An interrupted call
// is repeated. On false, errno still describes the failed write, and callers print it.
bool write_all(int fd, const unsigned char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Starts at the highest byte and shifts down to the lowest: 44 AC 00 00 in hexadecimal gives
// 44100. The result holds at most four bytes.
uint32_t little_endian(const unsigned char *p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The frames the data chunk of a RIFF WAVE file promises, read at the file's
// offsets (pread leaves libsndfile's own position alone), or -1 when the
// header does not say: another container, a stream writer's largest size.
int64_t wave_data_frames(int fd, int format) {
    const int container = format & SF_FORMAT_TYPEMASK;
    // RF64 is left out because it keeps its real sizes in a separate 64-bit chunk, not in the
    // 32-bit fields read here.
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) return -1;
    unsigned char head[12];
    if (::pread(fd, head, sizeof head, 0) != sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return -1;
    uint32_t block_align = 0;
    off_t at = 12;
    // The limit on chunks ends the walk through a damaged or unusual file after a fixed number of
    // small reads.
    for (int chunk = 0; chunk < 64; ++chunk) {
        unsigned char h[16];
        if (::pread(fd, h, 8, at) != 8) return -1;
        const uint32_t size = little_endian(h + 4, 4);
        if (std::memcmp(h, "fmt ", 4) == 0 && size >= 16) {
            // This overwrites h with the body of the chunk. The size was taken out beforehand, and
            // the block alignment lies 12 bytes into the body.
            if (::pread(fd, h, 16, at + 8) != 16) return -1;
            block_align = little_endian(h + 12, 2);
        } else if (std::memcmp(h, "data", 4) == 0) {
            // A data chunk that comes before any format chunk leaves block_align at zero;
            // returning here also avoids the division by zero below.
            if (block_align == 0 || size == 0 || size == 0xFFFFFFFFu) return -1;
            // Rounds down to whole frames: 1002 bytes of 16-bit stereo, at 4 bytes a frame, give
            // 250.
            return size / block_align;
        }
        // Steps over the 8-byte chunk header, the body and the pad byte that follows an odd body.
        // A chunk of 5 bytes moves the position by 8 + 5 + 1 = 14.
        at += 8 + static_cast<off_t>(size) + (size & 1);
    }
    return -1;
}

} // namespace

std::string audio_library_version() {
    return sf_version_string();
}

bool is_container_extension(const std::string &ext) {
    return !ext.empty() && container_for_extension(lower(ext)) != 0;
}

// Guards two things that belong to the whole process: the standard error descriptor while
// StderrSilenced has it redirected, and libsndfile's record of the last failed open. The local
// static is built on first use, even when several threads arrive together.
std::mutex &stderr_mutex() {
    static std::mutex mutex;
    return mutex;
}

mode_t creation_mask() {
    // The mask can be read through umask() just by setting it, so it is set to zero and put back
    // at once. The static makes this happen a single time; later changes of the process mask are
    // not noticed.
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

std::string container_name(int format) {
    std::string name = format_info_name(format & SF_FORMAT_TYPEMASK);
    // Drops the remark in brackets that libsndfile adds, so that "WAV (Microsoft)" reads "WAV" in
    // messages.
    const size_t paren = name.find(" (");
    return paren == std::string::npos ? name : name.substr(0, paren);
}

std::string sample_format_description(int format) {
    return format_info_name(format & SF_FORMAT_SUBMASK);
}

// --- input ------------------------------------------------------------------

AudioInput::AudioInput(const std::string &name, const std::optional<RawInput> &raw) : name_(name) {
    const std::string shown = display(name, "standard input");
    if (raw) {
        // Headerless data describes nothing about itself, so libsndfile needs rate, channels and
        // encoding before it opens the file. Samples wider than a byte are taken as little-endian.
        info_.samplerate = static_cast<int>(raw->rate);
        info_.channels = static_cast<int>(raw->channels);
        info_.format = SF_FORMAT_RAW | subformat_of(raw->format) | SF_ENDIAN_LITTLE;
    }
    if (name == "-") {
        fd_ = STDIN_FILENO;
        if (isatty(fd_))
            fail("refusing to read audio from a terminal: give a file, or pipe the audio in");
    } else {
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) fail("cannot open input " + shown + ": " + std::strerror(errno));
        // Marks the descriptor for closing by the destructor. Standard input is not opened here
        // and stays open.
        own_fd_ = true;
    }
    struct stat sb {};
    bool regular = false;
    if (fstat(fd_, &sb) == 0) {
        // Opening a folder for reading succeeds on POSIX systems, so it has to be turned away
        // explicitly.
        if (S_ISDIR(sb.st_mode)) fail("cannot open input " + shown + ": " + std::strerror(EISDIR));
        // Device and inode identify the file whatever name it was reached by. AudioOutput compares
        // them to refuse overwriting its own input.
        identity_ = FileIdentity{sb.st_dev, sb.st_ino, true};
        regular = S_ISREG(sb.st_mode);
    }
    std::string why;
    {
        std::lock_guard<std::mutex> lock(stderr_mutex());
        StderrSilenced quiet;
        // SF_FALSE leaves the descriptor with this class: sf_close will not close it, and
        // wave_data_frames can still read from it.
        file_ = sf_open_fd(fd_, SFM_READ, &info_, SF_FALSE);
        // With no handle, the message comes from libsndfile's shared error state, so it must be
        // fetched before the lock is released and another thread's open can replace it.
        if (file_ == nullptr) why = sndfile_message(sf_strerror(nullptr));
    }
    if (file_ == nullptr) {
        // A probe that gave up on a file we opened ourselves is no missing
        // file, whatever libsndfile says.
        if (regular && why.compare(0, 19, "File does not exist") == 0)
            why = "Format not recognised";
        if (raw) fail("cannot read " + shown + " as raw audio: " + why);
        fail("cannot read " + shown + " as audio: " + why);
    }
    if (info_.channels < 1 || static_cast<uint32_t>(info_.channels) > kMaxChannels)
        fail(shown + " has " + std::to_string(info_.channels) + " channels; at most " +
             std::to_string(kMaxChannels) + " are supported");
    if (info_.samplerate < 1 || static_cast<uint32_t>(info_.samplerate) > kMaxRate)
        fail(shown + " has a sampling rate of " + std::to_string(info_.samplerate) + " Hz; 1 to " +
             std::to_string(kMaxRate) + " Hz are supported");
    path_ = is_16bit_subformat(info_.format & SF_FORMAT_SUBMASK) ? SamplePath::Int16
                                                                 : SamplePath::Float;
    // A pipe's header may announce a length; raw pipes have none, and a
    // stream writer that did not know it puts the largest size there.
    if (regular) {
        // For a regular file libsndfile's count serves as the hint. The promised count is raised
        // to the header's figure when that is larger, and the -1 of an unreadable header loses
        // against any count.
        frames_hint_ = info_.frames;
        frames_promised_ = std::max<int64_t>(frames_hint_, wave_data_frames(fd_, info_.format));
    } else if (!raw && info_.frames > 0) {
        // Converts the frames back to bytes to recognise a placeholder size. For 16-bit stereo,
        // 0xFFFFFFFF bytes become 1073741823 frames, which make 0xFFFFFFFC bytes again. That is
        // above the limit, which sits slightly below the maximum because of this rounding, so no
        // length is recorded.
        const uint64_t bytes = static_cast<uint64_t>(info_.frames) * info_.channels *
                               sample_bytes(info_.format & SF_FORMAT_SUBMASK);
        if (bytes > 0 && bytes < 0xFFFFFF00ull) frames_hint_ = frames_promised_ = info_.frames;
    }
}

AudioInput::~AudioInput() {
    // libsndfile still uses the descriptor until sf_close returns, so the handle goes first.
    if (file_) sf_close(file_);
    if (own_fd_) ::close(fd_);
}

void AudioInput::check_read(sf_count_t got, size_t wanted) {
    // Fewer frames than wanted is the normal end of the input as long as libsndfile reports no
    // error. With an error set, the same short count means damaged data, and the run fails instead
    // of producing a shortened output.
    if (got < 0 || (static_cast<size_t>(got) < wanted && sf_error(file_) != SF_ERR_NO_ERROR))
        fail("cannot read " + display(name_, "standard input") + ": " +
             sndfile_message(sf_strerror(file_)));
}

size_t AudioInput::read(int16_t *buffer, size_t frames) {
    // Counts are in frames, so the buffer must hold frames times channels values. A result below
    // the request, zero included, means the end of the input.
    const sf_count_t got = sf_readf_short(file_, buffer, static_cast<sf_count_t>(frames));
    check_read(got, frames);
    return static_cast<size_t>(got);
}

size_t AudioInput::read(float *buffer, size_t frames) {
    const sf_count_t got = sf_readf_float(file_, buffer, static_cast<sf_count_t>(frames));
    check_read(got, frames);
    return static_cast<size_t>(got);
}

// --- output format ----------------------------------------------------------

int choose_output_format(const AudioInput &input, const std::string &output_name,
                         const std::optional<std::string> &type,
                         std::optional<SampleFormat> requested, uint32_t out_rate) {
    const int in_major = input.format() & SF_FORMAT_TYPEMASK;
    int major = in_major;
    int sub = input.format() & SF_FORMAT_SUBMASK;
    int endian = input.format() & SF_FORMAT_ENDMASK;
    // An explicit type wins over the output name. Standard output has no name to judge by, so its
    // extension is empty and the input's container is kept.
    const std::string ext = type                 ? lower(*type)
                            : output_name == "-" ? ""
                                                 : extension_of(output_name);
    if (!ext.empty()) {
        // An unknown extension also keeps the input's container. So does moving within the WAVE
        // family: a WAVEX input written to "x.wav" stays WAVEX.
        const int named = container_for_extension(ext);
        if (named != 0 && named != in_major && !(wav_family(named) && wav_family(in_major)))
            major = named;
    }
    const uint32_t channels = input.channels();
    // The input's byte order may not be allowed in another container, so the container's default
    // is used. Raw data has no header to record an order and is fixed to little-endian.
    if (major != in_major) endian = major == SF_FORMAT_RAW ? SF_ENDIAN_LITTLE : SF_ENDIAN_FILE;

    if (requested) {
        sub = subformat_of(*requested);
    } else if (ext == "opus" && major == SF_FORMAT_OGG) {
        // The extension maps to the Ogg container, which could also hold Vorbis, so the encoding
        // has to be chosen here.
        sub = SF_FORMAT_OPUS;
    } else if (!format_valid(major | sub | endian, out_rate, channels)) {
        // Another container: keep the precision where it can.
        const int wide = input.path() == SamplePath::Int16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24;
        // Tried in order, and the first that the container accepts at this rate and channel count
        // wins. A float WAV going to FLAC gets 24-bit PCM; a 16-bit WAV going to MP3 passes over
        // the PCM, float and Vorbis entries and ends at MPEG layer III.
        const int candidates[] = {wide, SF_FORMAT_PCM_16, SF_FORMAT_FLOAT, SF_FORMAT_VORBIS,
                                  SF_FORMAT_MPEG_LAYER_III};
        for (int c : candidates)
            if (format_valid(major | c | endian, out_rate, channels)) {
                sub = c;
                break;
            }
    }
    const int format = major | sub | endian;
    // Needed again because a requested encoding and Opus have not been checked yet, and because
    // the candidates may all have been refused.
    if (!format_valid(format, out_rate, channels)) {
        const std::string what = requested ? std::string(sample_format_name(*requested))
                                           : sample_format_description(format);
        fail("the " + container_name(major) + " container cannot hold " + what + " samples (" +
             std::to_string(channels) + " channels at " + std::to_string(out_rate) +
             " Hz); choose the sample format with -f or another container");
    }
    return format;
}

// --- output -----------------------------------------------------------------

AudioOutput::AudioOutput(const std::string &name, const OutputSettings &settings, bool force,
                         const FileIdentity &input_identity)
    : name_(name), settings_(settings), force_(force) {
    // Decides once whether write() must scale its 16-bit words to floats.
    float_samples_ = is_float_subformat(settings.format & SF_FORMAT_SUBMASK);
    // No destructor runs for a constructor that throws: clean up here.
    try {
        open_output(input_identity);
    } catch (...) {
        discard();
        throw;
    }
}

void AudioOutput::open_output(const FileIdentity &input_identity) {
    const std::string &name = name_;
    auto same_as_input = [&](const struct stat &sb) {
        // Comparing device and inode also catches links and different spellings of the same path.
        // An input that could not be identified matches nothing.
        return input_identity.known && sb.st_dev == input_identity.device &&
               sb.st_ino == input_identity.inode;
    };
    if (name == "-") {
        if (isatty(STDOUT_FILENO))
            fail("refusing to write audio to a terminal: redirect standard output or give a "
                 "file name");
        struct stat sb {};
        const bool known = fstat(STDOUT_FILENO, &sb) == 0;
        // Limited to regular files, because a device such as /dev/null can be both input and
        // output without harm.
        if (known && S_ISREG(sb.st_mode) && same_as_input(sb))
            fail("input and output are the same file");
        open_direct(STDOUT_FILENO, known && (S_ISFIFO(sb.st_mode) || S_ISSOCK(sb.st_mode)));
        return;
    }

    struct stat sb {};
    if (::stat(name.c_str(), &sb) == 0) {
        if (same_as_input(sb)) fail("input and output are the same file (" + quoted(name) + ")");
        if (S_ISDIR(sb.st_mode)) fail("output " + quoted(name) + " is a folder");
        if (!S_ISREG(sb.st_mode)) {
            // A device or a named pipe: nothing to replace, write to it.
            fd_ = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) fail("cannot open output " + quoted(name) + ": " + std::strerror(errno));
            own_fd_ = true;
            open_direct(fd_, S_ISFIFO(sb.st_mode) || S_ISSOCK(sb.st_mode));
            return;
        }
        if (!force_) fail("output " + quoted(name) + " exists; use --force to overwrite it");
    } else if (errno != ENOENT) {
        // ENOENT is the one failure that means the name is free. Others, such as a denied folder,
        // are reported before any conversion work is done.
        fail("cannot write " + quoted(name) + ": " + std::strerror(errno));
    }

    // The temporary file sits in the output's folder, so that the final
    // rename stays within one file system.
    remove_stale_temp_files(name);
    {
        // Covers creation and registration together. A signal between the two would otherwise end
        // the process and leave a file whose name the handler does not know.
        SignalsBlocked blocked;
        fd_ = create_temp_file(name, temp_path_);
        if (fd_ >= 0) register_temp(temp_path_);
    }
    if (fd_ < 0) {
        // Saved first, because building the strings below may change errno.
        const int e = errno;
        const size_t slash = name.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
        fail("cannot create the output in folder " + quoted(folder) + ": " + std::strerror(e));
    }
    // The lock marks the temporary file as being written until it is renamed
    // into place, after fd_ is closed.
    lock_fd_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    own_fd_ = true;
    // Gives the file the permissions of an ordinary new one: with a mask of 022 the mode is 0644.
    fchmod(fd_, 0666 & ~creation_mask());
    open_direct(fd_, false);
}

AudioOutput::~AudioOutput() {
    if (!committed_) discard();
}

// Undoes whatever has been set up so far and may run at any stage, even twice, because each step
// tests its member and then resets it. The order matters: libsndfile lets go of the descriptor
// before it is closed, and the lock is released after the temporary file is gone.
void AudioOutput::discard() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    if (own_fd_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) {
        SignalsBlocked blocked;
        ::unlink(temp_path_.c_str());
        unregister_temp();
        temp_path_.clear();
    }
    release_lock();
}

void AudioOutput::release_lock() {
    // This is a duplicate of fd_, so it keeps the same open file alive after commit() has closed
    // fd_ for the rename.
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}

void AudioOutput::open_direct(int fd, bool is_pipe) {
    // Set before anything else because write_stream_wav_header() writes through this member.
    fd_ = fd;
    const int major = settings_.format & SF_FORMAT_TYPEMASK;
    const int sub = settings_.format & SF_FORMAT_SUBMASK;
    SF_INFO info{};
    info.samplerate = static_cast<int>(settings_.rate);
    info.channels = static_cast<int>(settings_.channels);
    info.format = settings_.format;
    if (is_pipe && wav_family(major)) {
        // libsndfile will not stream WAV, whose header it rewrites at the end;
        // the header is written here from the known length and the samples
        // go out as raw little-endian data.
        stream_wav_ = true;
        write_stream_wav_header();
        info.format = SF_FORMAT_RAW | sub | SF_ENDIAN_LITTLE;
    }
    std::string why;
    {
        // Taken although nothing is silenced here: the failure message below comes from the error
        // state that opens in other threads share.
        std::lock_guard<std::mutex> lock(stderr_mutex());
        // SF_FALSE keeps the descriptor open past sf_close, since commit() may still add a pad
        // byte, sync it and check the result of closing it.
        file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
        if (file_ == nullptr) why = sndfile_message(sf_strerror(nullptr));
    }
    if (file_ == nullptr) {
        if (is_pipe && major != SF_FORMAT_RAW)
            fail("cannot write " + container_name(major) + " to a pipe (" + why +
                 "); write to a file, or choose a .wav or .raw output");
        fail("cannot write " + display(name_, "standard output") + ": " + why);
    }
}

void AudioOutput::write_stream_wav_header() {
    const int sub = settings_.format & SF_FORMAT_SUBMASK;
    int bits = 0;
    int tag = 1; // PCM
    switch (sub) {
    case SF_FORMAT_PCM_U8:
        bits = 8;
        break;
    case SF_FORMAT_PCM_16:
        bits = 16;
        break;
    case SF_FORMAT_PCM_24:
        bits = 24;
        break;
    case SF_FORMAT_PCM_32:
        bits = 32;
        break;
    case SF_FORMAT_FLOAT:
        bits = 32;
        tag = 3;
        break;
    case SF_FORMAT_DOUBLE:
        bits = 64;
        tag = 3;
        break;
    default:
        // Signed 8-bit data ends up here too, because 8-bit samples in WAV are unsigned.
        fail("cannot stream WAV with " + sample_format_description(settings_.format) +
             " samples to a pipe; choose u8, s16, s24, s32, float or double with -f, or write "
             "to a file");
    }
    const uint64_t block =
        static_cast<uint64_t>(settings_.channels) * static_cast<uint64_t>(bits / 8);
    // Bytes per frame, 6 for 24-bit stereo. commit() needs it to find out whether the data has an
    // odd length.
    stream_block_ = block;
    const uint64_t byte_rate = settings_.rate * block;
    const bool is_float = tag == 3;
    // The float form carries a 2-byte extension size after the 16 common bytes, and a fact chunk
    // of 12 bytes follows it.
    const uint64_t fmt_size = is_float ? 18 : 16;
    // Counts what follows the RIFF size field up to the first sample: 4 + 24 + 8 = 36 for PCM, and
    // 4 + 26 + 12 + 8 = 50 for float.
    const uint64_t header_rest = 4 + (8 + fmt_size) + (is_float ? 12 : 0) + 8;
    // Unknown or oversized lengths are announced as the largest, as streams do.
    uint64_t data = 0xFFFFFFFFull, riff = 0xFFFFFFFFull, frames = 0xFFFFFFFFull;
    if (settings_.frames_hint >= 0) {
        const uint64_t bytes = static_cast<uint64_t>(settings_.frames_hint) * block;
        // The extra one leaves room for a pad byte, so the RIFF size cannot overflow its 32 bits.
        if (bytes + header_rest + 1 <= 0xFFFFFFFFull) {
            data = bytes;
            // The pad byte counts in the RIFF size but not in the data size. Three frames of mono
            // u8 give data = 3 and riff = 36 + 3 + 1 = 40.
            riff = header_rest + bytes + (bytes & 1);
            frames = static_cast<uint64_t>(settings_.frames_hint);
            // Recording the announced length also switches on the comparison in
            // finish_stream_wav() and the padding in commit().
            stream_announced_ = settings_.frames_hint;
        }
    }
    std::vector<unsigned char> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put_le(h, riff, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(h, fmt_size, 4);
    put_le(h, static_cast<uint64_t>(tag), 2);
    put_le(h, settings_.channels, 2);
    put_le(h, settings_.rate, 4);
    // The product can exceed 32 bits at high rates with many channels, so it is capped instead of
    // wrapping round to a small number.
    put_le(h, byte_rate > 0xFFFFFFFFull ? 0xFFFFFFFFull : byte_rate, 4);
    put_le(h, block, 2);
    put_le(h, static_cast<uint64_t>(bits), 2);
    if (is_float) {
        put_le(h, 0, 2); // no extension
        h.insert(h.end(), {'f', 'a', 'c', 't'});
        put_le(h, 4, 4);
        put_le(h, frames, 4);
    }
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put_le(h, data, 4);
    if (!write_all(fd_, h.data(), h.size()))
        fail("cannot write " + display(name_, "standard output") + ": " + std::strerror(errno));
}

void AudioOutput::finish_stream_wav() {
    // The header has already gone down the pipe and cannot be corrected, so a difference brings a
    // warning and not a failure.
    if (stream_announced_ >= 0 && frames_written_ != static_cast<uint64_t>(stream_announced_))
        std::fprintf(stderr,
                     "velmo-resample: warning: the input's length differed from its header; "
                     "the WAV header on the output announces %lld frames, %llu were written\n",
                     static_cast<long long>(stream_announced_),
                     static_cast<unsigned long long>(frames_written_));
}

void AudioOutput::write_failed() {
    // The message belongs to the open handle, so this must run before file_ is closed.
    const std::string why = sndfile_message(sf_strerror(file_));
    fail("cannot write " + display(name_, "standard output") + ": " + why);
}

void AudioOutput::write(const int16_t *frames, size_t count) {
    if (count == 0) return;
    sf_count_t got;
    if (float_samples_) {
        const size_t n = count * settings_.channels;
        scratch_.resize(n);
        // libsndfile by default stores 16-bit words in a float file without scaling, far beyond
        // full scale. Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
        for (size_t i = 0; i < n; ++i) scratch_[i] = static_cast<float>(frames[i]) / 32768.0f;
        got = sf_writef_float(file_, scratch_.data(), static_cast<sf_count_t>(count));
    } else {
        got = sf_writef_short(file_, frames, static_cast<sf_count_t>(count));
    }
    if (got != static_cast<sf_count_t>(count)) write_failed();
    // Counted after a complete write, so that commit() can trust the total for the pad byte and
    // the length comparison.
    frames_written_ += count;
}

void AudioOutput::commit() {
    const std::string shown = display(name_, "standard output");
    if (stream_wav_) finish_stream_wav();
    // Closing may flush data and complete the header, so its result counts as much as that of a
    // write. The member is cleared before any failure is raised, which keeps discard() from
    // closing the handle twice.
    const int rc = sf_close(file_);
    file_ = nullptr;
    if (rc != 0) fail("cannot write " + shown + ": " + sndfile_message(sf_error_number(rc)));
    if (stream_wav_ && stream_announced_ >= 0) {
        // RIFF chunks are padded to an even length.
        if ((frames_written_ * stream_block_) & 1) {
            // Written when the length was announced, since the RIFF size then already includes
            // this byte: three mono u8 frames make 3 bytes and need one more.
            const unsigned char pad = 0;
            if (!write_all(fd_, &pad, 1))
                fail("cannot write " + shown + ": " + std::strerror(errno));
        }
    }
    if (!temp_path_.empty()) {
        // The data must reach the disk before the rename, or a crash could leave an empty or
        // partial file under the final name. EINVAL means the file does not support syncing and is
        // accepted.
        if (fsync(fd_) != 0 && errno != EINVAL)
            fail("cannot write " + shown + ": " + std::strerror(errno));
        // Some file systems report a delayed write error at close, so the result is checked. fd_
        // is reset first, because a descriptor must not be closed again by discard().
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) fail("cannot write " + shown + ": " + std::strerror(errno));
        int placed;
        if (force_) {
            placed = ::rename(temp_path_.c_str(), name_.c_str());
        } else {
            // Never replace a file that appeared while converting.
            placed = ::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, name_.c_str(),
                                 RENAME_NOREPLACE);
            // The file system or the kernel does not know the no-replace flag. The name is then
            // looked up separately, and a file found there is reported through EEXIST, as the call
            // itself would have done.
            if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
                struct stat sb {};
                if (::stat(name_.c_str(), &sb) == 0)
                    errno = EEXIST;
                else
                    placed = ::rename(temp_path_.c_str(), name_.c_str());
            }
        }
        if (placed != 0) {
            if (errno == EEXIST)
                fail("output " + shown + " appeared during the conversion; use --force to " +
                     "overwrite it");
            fail("cannot put the output in place as " + shown + ": " + std::strerror(errno));
        }
        // The temporary name no longer exists. Forgetting it keeps the handler and discard() from
        // unlinking a path that is no longer ours.
        SignalsBlocked blocked;
        unregister_temp();
        temp_path_.clear();
        release_lock();
    } else if (own_fd_) {
        // A device or named pipe opened by name is closed here with its result checked; standard
        // output is not owned and stays open.
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) fail("cannot write " + shown + ": " + std::strerror(errno));
    }
    // Reached after all steps have succeeded. A failure above leaves this false, and the
    // destructor then removes the temporary file.
    committed_ = true;
}

void install_cleanup_handlers() {
    // register_temp() does nothing until this is set, so a temporary file created earlier would
    // not be removed on a signal.
    g_cleanup_handlers = true;
    struct sigaction sa {};
    sa.sa_handler = remove_temp_and_reraise;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // Past a file-size limit, writes fail with EFBIG and are reported.
    signal(SIGXFSZ, SIG_IGN);
}

} // namespace velmo_cli
