// The block loop: the input read block by block into the stream, what comes
// out written, and at the end the tail the stream drains.
#include "convert.h"

#include <algorithm>
#include <string>
#include <vector>

#include "audio_input.h"
#include "audio_output.h"
#include "cli_error.h"

namespace velmo_cli {

// Carries a whole input through a velmo::Stream into the output. make_stream() sets the stream up,
// convert() picks the sample type for the input, and Loop reads, converts and writes block by
// block, then drains the tail. The final counts come from the stream itself, so they are read
// after the loop. Failures of the library become CliError with the exit code of a failed
// conversion.
uint64_t exact_output_frames(uint64_t frames_in, uint32_t num, uint32_t den) {
    uint64_t frames_out = 0;
    if (!velmo::stream_output_frames(frames_in, velmo::Ratio(num, den), frames_out))
        fail("the output would be too long");
    return frames_out;
}

velmo::Stream make_stream(uint32_t channels, uint32_t num, uint32_t den, uint32_t in_rate,
                          uint32_t out_rate, int quality, bool trim) {
    auto made =
        velmo::Stream::create(velmo::Settings::from_ratio(velmo::Ratio(num, den), in_rate, out_rate)
                                  .channels(channels)
                                  .quality(quality),
                              trim ? velmo::Delay::skip : velmo::Delay::keep);
    // Checked before value(), as a refusal leaves no stream to take.
    if (!made) fail(std::string("cannot set up the resampler: ") + made.message());
    return std::move(made).value();
}

namespace {

class Loop {
  public:
    Loop(AudioOutput &output, velmo::Stream &stream) : output_(output), stream_(stream) {}

    template <typename Sample>
    void run(AudioInput &input, const std::function<void(uint64_t)> &progress) {
        const size_t channels = stream_.channels();
        // A block in, and about a block out: up-sampling reads fewer frames.
        const velmo::Ratio r = stream_.ratio();
        const size_t block = stream_.block_frames();
        // With a block of 4096, a ratio of 1:2 reads 2048 frames for about 4096 out, while 2:1
        // would give 8192 and is held to 4096. The lower limit matters for steep ratios: a request
        // for 0 frames would look like the end of the input.
        const size_t frames =
            static_cast<size_t>(std::clamp<uint64_t>(uint64_t{block} * r.num / r.den, 1, block));
        std::vector<Sample> in(frames * channels);
        uint64_t read = 0;
        for (;;) {
            const size_t n = input.read(in.data(), frames);
            if (n == 0) break;
            read += n;
            // Room is made first because resizing may move the buffer, and its size is the
            // capacity passed to process().
            room(stream_.output_room(n));
            emit(stream_.process(in.data(), n, out_.data(), out_.size() / channels));
            // Called after the block is written; an exception from it leaves the loop before
            // finish().
            if (progress) progress(read);
        }
        room(stream_.finish_room());
        emit(stream_.finish(out_.data(), out_.size() / stream_.channels()));
    }

  private:
    void room(uint64_t frames) { out_.resize(static_cast<size_t>(frames) * stream_.channels()); }

    void emit(const velmo::Streamed &s) {
        // Checked before writing, so a failed call adds nothing to the output. `written` may be
        // less than the room made, and what lies beyond it is not written.
        if (!s.ok()) fail(std::string("resampler failure: ") + velmo::message(s.code));
        output_.write(out_.data(), static_cast<size_t>(s.written));
    }

    AudioOutput &output_;
    velmo::Stream &stream_;
    std::vector<int16_t> out_;
};

} // namespace

ConversionStats convert(AudioInput &input, AudioOutput &output, velmo::Stream &stream,
                        const std::function<void(uint64_t)> &progress) {
    Loop loop(output, stream);
    if (input.path() == SamplePath::Int16)
        loop.run<int16_t>(input, progress);
    else
        loop.run<float>(input, progress);
    return ConversionStats{stream.frames_in(), stream.frames_out(), stream.clipped()};
}

} // namespace velmo_cli
