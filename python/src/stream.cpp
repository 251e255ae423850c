#include "stream.h"

#include <algorithm>
#include <cmath>

namespace velmodsp_py {

namespace {

// Input frames per library call: the counts are 32-bit.
constexpr uint32_t kMaxCallFrames = 1u << 20;
// Output frames of room per library call, so that a large upsampling ratio
// does not ask for one huge buffer.
constexpr uint64_t kMaxCallRoom = 1u << 18;

} // namespace

void throw_library_error(int code, const std::string &context) {
    const std::string message = context + ": " + velmo_resampler_strerror(code);
    switch (code) {
    case RESAMPLER_ERR_INVALID_ARG:
        throw Error(ErrorKind::InvalidArgument, message);
    case RESAMPLER_ERR_ALLOC_FAILED:
        throw Error(ErrorKind::Allocation, message);
    case RESAMPLER_ERR_OVERFLOW:
        throw Error(ErrorKind::Overflow, message);
    default:
        throw Error(ErrorKind::Internal, message);
    }
}

uint64_t exact_output_frames(uint64_t frames_in, uint32_t num, uint32_t den) {
    uint64_t frames_out = 0;
    if (!velmo::stream_output_frames(frames_in, velmo::Ratio(num, den), frames_out))
        throw Error(ErrorKind::Overflow, "the output would be too long");
    return frames_out;
}

Stream::Stream(uint32_t channels, uint32_t ratio_num, uint32_t ratio_den, uint32_t in_rate,
               uint32_t out_rate, int quality)
    : channels_(channels) {
    auto made = velmo::Resampler::create(channels, velmo::Ratio(ratio_num, ratio_den), quality,
                                         in_rate, out_rate);
    if (!made) throw_library_error(static_cast<int>(made.code()), "cannot create the resampler");
    resampler_ = std::move(made).value();
    velmo_resampler_skip_zeros(st());
    read_ratio();
}

void Stream::read_ratio() {
    velmo_resampler_get_ratio(st(), &num_, &den_);
}

void Stream::check_open() const {
    if (finished_)
        throw Error(ErrorKind::Stream,
                    "the stream has ended (last=True was given); call reset() to start another");
}

WordBuffer::WordBuffer(size_t channels, size_t reserve_frames) : channels_(channels) {
    if (reserve_frames > 0) {
        capacity_ = reserve_frames * channels;
        data_.reset(new int16_t[capacity_]);
    }
}

int16_t *WordBuffer::room(size_t frames, size_t &granted) {
    const size_t need = size_ + frames * channels_;
    if (need > capacity_) {
        const size_t capacity = std::max(need, 2 * capacity_);
        std::unique_ptr<int16_t[]> grown(new int16_t[capacity]);
        if (size_ > 0) std::copy(data_.get(), data_.get() + size_, grown.get());
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    granted = frames;
    return data_.get() + size_;
}

uint32_t Stream::process(const int16_t *in, uint32_t frames, uint64_t out_cap, Sink &out) {
    // Room for all the output the input can make, plus the frame or two the
    // position's fraction may add.
    const uint64_t wanted =
        std::min({static_cast<uint64_t>(frames) * den_ / num_ + 2, kMaxCallRoom, out_cap});
    size_t granted = 0;
    int16_t *room = out.room(static_cast<size_t>(wanted), granted);
    vlm_uint32_t in_len = frames;
    vlm_uint32_t out_len = static_cast<vlm_uint32_t>(granted);
    const int err = velmo_resampler_process_interleaved_int(st(), in, &in_len, room, &out_len);
    out.commit(out_len);
    frames_out_ += out_len;
    if (err != RESAMPLER_ERR_SUCCESS) throw_library_error(err, "resampling failed");
    if (in_len == 0 && out_len == 0)
        throw Error(ErrorKind::Internal, "internal error: the resampler made no progress");
    return in_len;
}

void Stream::feed(const int16_t *in, uint64_t frames, Sink &out) {
    check_open();
    uint64_t done = 0;
    while (done < frames) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames - done, kMaxCallFrames));
        // Before the end of the input no output frame lies beyond the final
        // length (each needs half a filter of input after its position), so
        // the output is not limited here.
        const uint32_t used = process(in + done * channels_, n, UINT64_MAX, out);
        done += used;
        frames_in_ += used;
        segment_in_ += used;
    }
}

uint64_t Stream::final_output_frames(uint64_t more_frames) const {
    const uint64_t segment = segment_in_ + more_frames;
    if (owed_whole_ == 0 && owed_fraction_ == 0.0) return exact_output_frames(segment, num_, den_);
    // After a ratio change: the output owed by the earlier segments plus this
    // one's, rounded once at the end.
    const uint64_t q = segment / num_;
    const uint64_t t = (segment % num_) * den_;
    if (owed_whole_ > UINT64_MAX / 2 || q > (UINT64_MAX / 2 - owed_whole_) / den_)
        throw Error(ErrorKind::Overflow, "the output would be too long");
    const double fraction = owed_fraction_ + static_cast<double>(t % num_) / num_;
    return owed_whole_ + q * den_ + t / num_ + static_cast<uint64_t>(std::floor(fraction + 0.5));
}

void Stream::finish(Sink &out) {
    check_open();
    const uint64_t target = final_output_frames(0);
    // About half a filter of zeros brings the tail out; far more means the
    // stream stalls.
    const uint64_t step = num_ / den_ + 1;
    const uint64_t zero_limit = 4ull * input_latency() + 8 * step + 4096;
    uint64_t zeros = 0;
    while (frames_out_ < target) {
        zeros += process(nullptr, 4096, target - frames_out_, out);
        if (zeros > zero_limit)
            throw Error(ErrorKind::Internal,
                        "internal error: the resampler's tail did not come out");
    }
    finished_ = true;
}

void Stream::set_ratio(uint32_t num, uint32_t den, uint32_t in_rate, uint32_t out_rate) {
    const uint32_t old_num = num_;
    const uint32_t old_den = den_;
    const int err = velmo_resampler_set_rate_frac(st(), num, den, in_rate, out_rate);
    read_ratio();
    if (num_ != old_num || den_ != old_den) {
        // Close the segment at the old ratio.
        const uint64_t t = (segment_in_ % old_num) * old_den;
        owed_whole_ += segment_in_ / old_num * old_den + t / old_num;
        owed_fraction_ += static_cast<double>(t % old_num) / old_num;
        if (owed_fraction_ >= 1.0) {
            owed_whole_ += 1;
            owed_fraction_ -= 1.0;
        }
        segment_in_ = 0;
    }
    if (err != RESAMPLER_ERR_SUCCESS) throw_library_error(err, "cannot change the rate");
}

void Stream::set_quality(int quality) {
    const int err = velmo_resampler_set_quality(st(), quality);
    if (err != RESAMPLER_ERR_SUCCESS) throw_library_error(err, "cannot change the quality");
}

void Stream::reset() {
    velmo_resampler_reset_mem(st());
    velmo_resampler_skip_zeros(st());
    frames_in_ = frames_out_ = segment_in_ = owed_whole_ = 0;
    owed_fraction_ = 0.0;
    finished_ = false;
}

uint32_t Stream::in_rate() const {
    vlm_uint32_t in = 0;
    velmo_resampler_get_rate(st(), &in, nullptr);
    return in;
}

uint32_t Stream::out_rate() const {
    vlm_uint32_t out = 0;
    velmo_resampler_get_rate(st(), nullptr, &out);
    return out;
}

int Stream::quality() const {
    int q = 0;
    velmo_resampler_get_quality(st(), &q);
    return q;
}

uint32_t Stream::input_latency() const {
    return static_cast<uint32_t>(velmo_resampler_get_input_latency(st()));
}

uint64_t Stream::output_latency() const {
    return (static_cast<uint64_t>(input_latency()) * den_ + num_ / 2) / num_;
}

} // namespace velmodsp_py
