// The quality report's engine runner: resamples test segments through the
// converters, ours and the peers', with one harness so that every engine is
// measured the same way.  Speeds are the speed benchmark's (bench/), not
// this tool's.
//
//   quality_engines list
//   quality_engines resample ENGINE SETTING IN_RATE OUT_RATE SEG_LEN OUT_LEN
//       stdin: float32 segments of SEG_LEN samples (mono, full scale 1.0);
//       stdout: OUT_LEN float32 samples per segment, each segment converted
//       by a fresh converter and flushed with silence.
//
// ENGINE and SETTING: velmo 0..10 (quality level),
// lsr 0..4 (converter type), soxr QQ|LQ|MQ|HQ|VHQ (one thread), zita HLEN.
#include <samplerate.h>
#include <soxr.h>
#include <zita-resampler/resampler.h>

#include <velmo_resampler.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "quality_engines: %s\n", what.c_str());
    std::exit(2);
}

// One converter behind a common face: push input, pull what comes out.  A
// null input means silence.
class Engine {
  public:
    virtual ~Engine() = default;
    // Consumes up to `in_len` frames and writes up to `out_room`; returns the
    // frames written and sets `used` to the frames consumed.
    virtual size_t process(const float *in, size_t in_len, size_t &used, float *out,
                           size_t out_room) = 0;
};

class Velmo : public Engine {
  public:
    Velmo(unsigned in_rate, unsigned out_rate, int quality) {
        int err = 0;
        st_ = velmo_resampler_init(1, in_rate, out_rate, quality, &err);
        if (!st_) fail(std::string("velmo: ") + velmo_resampler_strerror(err));
    }
    ~Velmo() override { velmo_resampler_destroy(st_); }
    size_t process(const float *in, size_t in_len, size_t &used, float *out,
                   size_t out_room) override {
        // The library's floats are on the 16-bit scale.
        scaled_.assign(in_len, 0.0f);
        if (in)
            for (size_t i = 0; i < in_len; ++i) scaled_[i] = in[i] * 32768.0f;
        vlm_uint32_t il = static_cast<vlm_uint32_t>(in_len);
        vlm_uint32_t ol = static_cast<vlm_uint32_t>(out_room);
        velmo_resampler_process_float(st_, 0, in ? scaled_.data() : nullptr, &il, out, &ol);
        for (vlm_uint32_t i = 0; i < ol; ++i) out[i] /= 32768.0f;
        used = il;
        return ol;
    }

  private:
    VelmoResamplerState *st_ = nullptr;
    std::vector<float> scaled_;
};

class Lsr : public Engine {
  public:
    Lsr(unsigned in_rate, unsigned out_rate, int type)
        : ratio_(static_cast<double>(out_rate) / in_rate) {
        int err = 0;
        st_ = src_new(type, 1, &err);
        if (!st_) fail(std::string("lsr: ") + src_strerror(err));
    }
    ~Lsr() override { src_delete(st_); }
    size_t process(const float *in, size_t in_len, size_t &used, float *out,
                   size_t out_room) override {
        if (!in) {
            zeros_.assign(in_len, 0.0f);
            in = zeros_.data();
        }
        SRC_DATA d{};
        d.data_in = in;
        d.data_out = out;
        d.input_frames = static_cast<long>(in_len);
        d.output_frames = static_cast<long>(out_room);
        d.end_of_input = 0;
        d.src_ratio = ratio_;
        int err = src_process(st_, &d);
        if (err) fail(std::string("lsr: ") + src_strerror(err));
        used = static_cast<size_t>(d.input_frames_used);
        return static_cast<size_t>(d.output_frames_gen);
    }

  private:
    SRC_STATE *st_ = nullptr;
    double ratio_;
    std::vector<float> zeros_;
};

class Soxr : public Engine {
  public:
    Soxr(unsigned in_rate, unsigned out_rate, unsigned long recipe) {
        soxr_error_t err = nullptr;
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
        soxr_runtime_spec_t rt = soxr_runtime_spec(1);
        st_ = soxr_create(in_rate, out_rate, 1, &err, &io, &q, &rt);
        if (!st_ || err) fail(std::string("soxr: ") + soxr_strerror(err));
    }
    ~Soxr() override { soxr_delete(st_); }
    size_t process(const float *in, size_t in_len, size_t &used, float *out,
                   size_t out_room) override {
        if (!in) {
            zeros_.assign(in_len, 0.0f);
            in = zeros_.data();
        }
        size_t idone = 0, odone = 0;
        soxr_error_t err = soxr_process(st_, in, in_len, &idone, out, out_room, &odone);
        if (err) fail(std::string("soxr: ") + err);
        used = idone;
        return odone;
    }

  private:
    soxr_t st_ = nullptr;
    std::vector<float> zeros_;
};

class Zita : public Engine {
  public:
    Zita(unsigned in_rate, unsigned out_rate, unsigned hlen) {
        if (rs_.setup(in_rate, out_rate, 1, hlen)) fail("zita: ratio or length not supported");
    }
    size_t process(const float *in, size_t in_len, size_t &used, float *out,
                   size_t out_room) override {
        rs_.inp_count = static_cast<unsigned>(in_len);
        rs_.inp_data = const_cast<float *>(in); // zita reads a null input as zeros
        rs_.out_count = static_cast<unsigned>(out_room);
        rs_.out_data = out;
        rs_.process();
        used = in_len - rs_.inp_count;
        return out_room - rs_.out_count;
    }

  private:
    Resampler rs_;
};

std::unique_ptr<Engine> make_engine(const std::string &name, const std::string &setting,
                                    unsigned in_rate, unsigned out_rate) {
    if (name == "velmo") return std::make_unique<Velmo>(in_rate, out_rate, std::stoi(setting));
    if (name == "lsr") return std::make_unique<Lsr>(in_rate, out_rate, std::stoi(setting));
    if (name == "zita")
        return std::make_unique<Zita>(in_rate, out_rate,
                                      static_cast<unsigned>(std::stoul(setting)));
    if (name == "soxr") {
        static const struct {
            const char *name;
            unsigned long recipe;
        } recipes[] = {
            {"QQ", SOXR_QQ}, {"LQ", SOXR_LQ}, {"MQ", SOXR_MQ}, {"HQ", SOXR_HQ}, {"VHQ", SOXR_VHQ}};
        for (const auto &r : recipes)
            if (setting == r.name) return std::make_unique<Soxr>(in_rate, out_rate, r.recipe);
        fail("soxr: unknown recipe " + setting);
    }
    fail("unknown engine " + name);
}

// Converts one segment and flushes with silence until `out_len` samples came.
void convert_segment(Engine &e, const float *in, size_t in_len, float *out, size_t out_len) {
    size_t written = 0, pos = 0;
    int idle = 0;
    while (written < out_len) {
        size_t used = 0;
        size_t n;
        if (pos < in_len) {
            size_t chunk = in_len - pos < 4096 ? in_len - pos : 4096;
            n = e.process(in + pos, chunk, used, out + written, out_len - written);
            pos += used;
        } else {
            n = e.process(nullptr, 4096, used, out + written, out_len - written);
        }
        written += n;
        idle = (n == 0 && used == 0) ? idle + 1 : 0;
        if (idle > 100) fail("engine makes no progress");
    }
}

int cmd_resample(int argc, char **argv) {
    if (argc != 8) fail("resample ENGINE SETTING IN_RATE OUT_RATE SEG_LEN OUT_LEN");
    unsigned in_rate = static_cast<unsigned>(std::stoul(argv[4]));
    unsigned out_rate = static_cast<unsigned>(std::stoul(argv[5]));
    size_t seg_len = std::stoul(argv[6]), out_len = std::stoul(argv[7]);
    std::vector<float> in(seg_len), out(out_len);
    while (std::fread(in.data(), sizeof(float), seg_len, stdin) == seg_len) {
        auto e = make_engine(argv[2], argv[3], in_rate, out_rate);
        convert_segment(*e, in.data(), seg_len, out.data(), out_len);
        if (std::fwrite(out.data(), sizeof(float), out_len, stdout) != out_len)
            fail("write failed");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "resample") == 0) return cmd_resample(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "list") == 0) {
        std::printf("velmo 0..10\nlsr 0..4\nsoxr QQ LQ MQ HQ VHQ\nzita HLEN\n");
        return 0;
    }
    fail("usage: quality_engines list|resample ...");
}
