// A C++ program of a library user, built against an installed tree with and
// without exceptions: converts a block from 48000 to 44100 Hz through
// velmo::Resampler, checks a moved-from object's code, and prints the version
// it was compiled with and the SONAME that version implies.
#include <cstdio>
#include <vector>

#include <velmodsp.hpp>
#include <velmodsp_version.h>

int main() {
    std::vector<vlm_int16_t> in(480), out(1000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<vlm_int16_t>((i / 24) % 2 ? 12000 : -12000);

    auto made = velmo::Resampler::create(1, 48000, 44100, 4);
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
#if VELMODSP_HPP_EXCEPTIONS
    try {
        velmo::Resampler bad(0, 48000, 44100, 4);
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
