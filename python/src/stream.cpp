#include "stream.h"

namespace velmodsp_py {

void throw_code(velmo::Code code, const std::string &context) {
    const std::string message = context + ": " + velmo::message(code);
    switch (code) {
    case velmo::Code::ended:
        throw Error(ErrorKind::Stream,
                    "the stream has ended (last=True was given); call reset() to start another");
    case velmo::Code::invalid_arg:
        throw Error(ErrorKind::InvalidArgument, message);
    case velmo::Code::alloc_failed:
        throw Error(ErrorKind::Allocation, message);
    case velmo::Code::overflow:
        throw Error(ErrorKind::Overflow, message);
    default:
        throw Error(ErrorKind::Internal, message);
    }
}

Stream::Stream(uint32_t channels, uint32_t ratio_num, uint32_t ratio_den, uint32_t in_rate,
               uint32_t out_rate, int quality) {
    auto made = velmo::Stream::create(
        velmo::Settings::from_ratio(velmo::Ratio(ratio_num, ratio_den), in_rate, out_rate)
            .channels(channels)
            .quality(quality));
    if (!made) throw_code(made.code(), "cannot create the resampler");
    stream_ = std::move(made).value();
}

uint64_t Stream::room(uint64_t frames, bool last) const {
    if (stream_.ended()) throw_code(velmo::Code::ended, "");
    if (frames > (uint64_t{1} << 62) - stream_.frames_in())
        throw Error(ErrorKind::Overflow, "the stream would be too long");
    return last ? stream_.finish_room(frames) : stream_.output_room(frames);
}

void Stream::check(const velmo::Streamed &s, const char *context) {
    if (!s.ok()) throw_code(s.code, context);
}

void Stream::set_ratio(uint32_t num, uint32_t den, uint32_t in_rate, uint32_t out_rate) {
    const velmo::Code code = stream_.set_ratio(velmo::Ratio(num, den), in_rate, out_rate);
    if (code != velmo::Code::success) throw_code(code, "cannot change the rate");
}

void Stream::set_quality(int quality) {
    const velmo::Code code = stream_.set_quality(quality);
    if (code != velmo::Code::success) throw_code(code, "cannot change the quality");
}

void Stream::reset() {
    const velmo::Code code = stream_.reset();
    if (code != velmo::Code::success) throw_code(code, "cannot reset the stream");
}

} // namespace velmodsp_py
