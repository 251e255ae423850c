// The format tables.
#include "formats.h"

#include <sndfile.h>

#include "options.h"

namespace velmo_cli {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new SampleFormat that lacks a case here.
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
    return SF_FORMAT_PCM_16;
}

// Expects the encoding bits alone: a whole format word such as WAV with PCM_16 matches no case.
// The numbers in the G.72x and NMS names are bit rates in kbit/s, not sample widths, which is why
// NMS_ADPCM_24 and G721_32 belong here.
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
    default:
        return false;
    }
}

bool is_lossy_subformat(int sub) {
    switch (sub) {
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

// Builds on is_lossy_subformat, as is_self_delimiting does, so an encoding added there changes the
// answers of both.
bool is_float_subformat(int sub) {
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE || is_lossy_subformat(sub);
}

bool is_self_delimiting(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    // The container decides first: FLAC with PCM_16 is self-delimiting although its encoding bits
    // are those of plain PCM. Only for other containers, such as CAF holding ALAC, does the
    // encoding decide.
    if (major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG) return true;
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return true;
    default:
        return is_lossy_subformat(format & SF_FORMAT_SUBMASK);
    }
}

bool stops_at_end_of_bytes(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    // u-law and A-law take one byte per sample, but sample_bytes() gives 0 for them as coded
    // formats, so they are named separately.
    return sample_bytes(sub) != 0 || sub == SF_FORMAT_ULAW || sub == SF_FORMAT_ALAW ||
           is_self_delimiting(format);
}

// Narrower than stops_at_end_of_bytes: an Ogg Vorbis file stops with its bytes yet is false here,
// and of the self-delimiting containers only FLAC qualifies.
bool keeps_exact_length(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    return sample_bytes(sub) != 0 || sub == SF_FORMAT_ULAW || sub == SF_FORMAT_ALAW ||
           (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
}

bool declares_data_length(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_CAF:
        // The same container can go either way: CAF with PCM_16 is true, CAF with ALAC_16 false.
        return !is_self_delimiting(format);
    default:
        return false;
    }
}

// Takes the encoding bits alone. The 0 for coded formats doubles as a "not plain samples" answer
// that other functions here test, so check for it before dividing by the result.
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
    default:
        return 0;
    }
}

// The format must carry both container and encoding, since libsndfile judges the combination. Rate
// and channels must fit in an int to survive the casts.
bool format_valid(int format, uint32_t rate, uint32_t channels) {
    SF_INFO info{};
    info.format = format;
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels);
    return sf_format_check(&info) != 0;
}

namespace {

std::string format_info_name(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    // No open file is needed to ask for a name, hence the null handle. A missing name is caught
    // here because a std::string cannot be built from a null pointer.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name)
        return "unknown";
    return info.name;
}

} // namespace

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 names, pass
// through unchanged.
std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string extension_of(const std::string &name) {
    // The directories are cut off first, so a dot in one is not taken for the name's: "v1.2/song"
    // gives "", "v1.2/Song.WAV" gives "wav". A name ending in its dot gives "" too.
    const size_t slash = name.find_last_of('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    return lower(base.substr(dot + 1));
}

// The common names first, then whatever libsndfile lists.
int container_for_extension(const std::string &ext) {
    struct Alias {
        const char *ext;
        int major;
    };
    // Compared exactly, so `ext` must already be lower case. An alias wins over libsndfile's own
    // list, and it names the container only: "opus" gives Ogg without choosing the Opus encoding.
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
    // Stays 0 if the query fails, and the loop then does nothing.
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The field is an index on the way in and the format word on the way out, so the struct is
        // set up afresh for each query.
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension &&
            ext == info.extension)
            return info.format & SF_FORMAT_TYPEMASK;
    }
    return 0;
}

bool is_container_extension(const std::string &ext) {
    return !ext.empty() && container_for_extension(lower(ext)) != 0;
}

bool wav_family(int major) {
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

// Drops the explanation libsndfile puts in parentheses: "WAV (Microsoft)" becomes "WAV". A name
// without one is kept whole.
std::string container_name(int format) {
    std::string name = format_info_name(format & SF_FORMAT_TYPEMASK);
    const size_t paren = name.find(" (");
    return paren == std::string::npos ? name : name.substr(0, paren);
}

std::string sample_format_description(int format) {
    return format_info_name(format & SF_FORMAT_SUBMASK);
}

} // namespace velmo_cli
