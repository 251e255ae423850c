// The README's C and C++ examples as a reader copies them (CMake takes them
// out of README.md, the C one compiled as C99): both must give the whole
// stream of velmo::Stream word for word, the delay skipped and the tail
// drained to the exact end, at input lengths from one frame to many blocks.
#include <cstdio>
#include <vector>

#include <velmodsp.hpp>

extern "C" int convert(const vlm_int16_t *in, vlm_uint32_t n, vlm_int16_t *out);
std::vector<float> convert(const std::vector<float> &in);

namespace {

std::vector<vlm_int16_t> noise(vlm_uint32_t frames) {
    std::vector<vlm_int16_t> words(2 * frames);
    vlm_uint32_t state = frames;
    for (vlm_int16_t &w : words) {
        state = state * 1664525u + 1013904223u;
        w = static_cast<vlm_int16_t>(static_cast<int>(state >> 16) - 32768);
    }
    return words;
}

// The whole stream, as velmo::Stream gives it.
std::vector<vlm_int16_t> reference(const std::vector<vlm_int16_t> &in) {
    auto made =
        velmo::Stream::create(velmo::Settings::from_rates(44100, 48000).channels(2).quality(4));
    velmo::Stream stream = std::move(made).value();
    const std::size_t frames = in.size() / 2;
    std::vector<vlm_int16_t> out(2 * stream.finish_room(frames));
    const std::size_t room = stream.output_room(frames);
    if (!stream.process(in.data(), frames, out.data(), room).ok() ||
        !stream.finish(out.data() + 2 * room, out.size() / 2 - room).ok())
        out.clear();
    return out;
}

} // namespace

int main() {
    int failed = 0, passed = 0;
    for (vlm_uint32_t frames : {1u, 2u, 147u, 1000u, 4410u, 100003u}) {
        const std::vector<vlm_int16_t> in = noise(frames), want = reference(in);

        // The C example writes exactly its frames: the word after them stays.
        std::vector<vlm_int16_t> c_out(want.size() + 1, 0x5a5a);
        const int err = convert(in.data(), frames, c_out.data());
        const bool c_ok = err == RESAMPLER_ERR_SUCCESS && c_out.back() == 0x5a5a &&
                          std::vector<vlm_int16_t>(c_out.begin(), c_out.end() - 1) == want;

        std::vector<float> floats(in.begin(), in.end());
        for (float &x : floats) x /= 32768.0f;
        const std::vector<float> cpp_out = convert(floats);
        bool cpp_ok = cpp_out.size() == want.size();
        for (std::size_t i = 0; cpp_ok && i < want.size(); ++i)
            cpp_ok = cpp_out[i] * 32768.0f == static_cast<float>(want[i]);

        for (const auto &[name, ok] : {std::pair{"C", c_ok}, std::pair{"C++", cpp_ok}}) {
            std::printf("%s %s example, %u frames in, %zu out\n", ok ? "ok  " : "FAIL", name,
                        frames, want.size() / 2);
            (ok ? passed : failed) += 1;
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
