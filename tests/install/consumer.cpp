// A C++ program of a library user, built against an installed tree with and
// without exceptions: converts a block from 48000 to 44100 Hz through
// velmo::Resampler and a whole stream through velmo::Stream, checks a
// moved-from object's code, and prints the version it was compiled with and
// the SONAME that version implies.
#include <cstdio>
#include <vector>

#include <velmodsp.hpp>
#include <velmodsp_version.h>

int main() {
    std::vector<vlm_int16_t> in(480), out(1000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<vlm_int16_t>((i / 24) % 2 ? 12000 : -12000);

    const velmo::Settings settings = velmo::Settings::from_rates(48000, 44100).quality(4);
    auto made = velmo::Resampler::create(settings);
    if (!made) {
        std::fprintf(stderr, "consumer: %s\n", made.message());
        return 1;
    }
    velmo::Resampler resampler = std::move(made).value();
    const velmo::Processed p = resampler.process(in, out);
    if (!p.ok() || p.consumed != in.size() || p.written < 400 || p.written > 441) {
        std::fprintf(stderr, "consumer: %s, consumed %u, wrote %u\n", velmo::message(p.code),
                     static_cast<unsigned>(p.consumed), static_cast<unsigned>(p.written));
        return 1;
    }
    velmo::Resampler taken(std::move(resampler));
    if (resampler.process(in, out).code != velmo::Code::bad_state) {
        std::fprintf(stderr, "consumer: a moved-from object processed\n");
        return 1;
    }
    // 480 frames at 48 kHz are 441 at 44.1 kHz, the tail drained.
    auto stream = velmo::Stream::create(settings);
    std::vector<float> floats(480, 0.25f),
        whole(static_cast<std::size_t>(stream->finish_room(480)));
    const velmo::Streamed head = stream->process(floats, whole);
    std::vector<float> tail(whole.begin() + static_cast<std::ptrdiff_t>(head.written), whole.end());
    const velmo::Streamed rest = stream->finish(tail);
    if (!head.ok() || !rest.ok() || head.written + rest.written != 441 ||
        stream->frames_out() != 441) {
        std::fprintf(stderr, "consumer: stream of %u frames\n",
                     static_cast<unsigned>(stream->frames_out()));
        return 1;
    }
#if VELMODSP_HPP_EXCEPTIONS
    try {
        velmo::Resampler bad(settings.channels(0));
        std::fprintf(stderr, "consumer: no exception for zero channels\n");
        return 1;
    } catch (const velmo::Error &e) {
        if (e.code() != velmo::Code::invalid_arg) return 1;
    }
#endif
    std::printf("version %s\nsoname libvelmodsp.so.%d\n", VELMODSP_VERSION_STRING,
                VELMODSP_VERSION_MAJOR);
    return 0;
}
