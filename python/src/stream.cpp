/*
 * Wraps velmo::Stream so that its codes come out as Error exceptions, and works out the filter a
 * setting needs before the library is asked for it. Construction, set_ratio() and set_quality()
 * share one path: buildable_filter() plans and may refuse, the library acts, and filter_ takes the
 * plan last. Conversion goes by room() first, to size the output, then process_words() or
 * finish_words(), whose results pass through check(). adjust_ppm() lets the library decide and
 * looks for the reason only after a refusal.
 */
#include "stream.h"

namespace velmodsp_py {

// Never returns: codes without a case of their own become Internal. The ended and overflow texts
// are written here, and ended drops `context` altogether, which is why room() can pass an empty
// one.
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
        // The library's text for this code says nothing of what happened.
        throw Error(ErrorKind::Overflow,
                    context +
                        ": the stream's position cannot be carried to the new ratio in the "
                        "library's 32-bit arithmetic (its fraction times the new ratio's output "
                        "term passes 2**32), so the change was refused and the stream goes on at "
                        "the ratio before; for fine steps near a ratio use adjust_ppm(), whose "
                        "ratios always carry the position");
    default:
        throw Error(ErrorKind::Internal, message);
    }
}

namespace {

std::string ratio_text(velmo::Ratio r) {
    return std::to_string(r.num) + "/" + std::to_string(r.den);
}

// What stops the filter of `settings`, for a message.
std::string unbuildable(const velmo::Settings &settings, const velmo::FilterPlan &plan) {
    const int level = settings.quality();
    const velmo::Ratio r = settings.ratio();
    const std::string asks = "at quality " + std::to_string(level) + " the ratio " + ratio_text(r) +
                             " needs a filter of " + std::to_string(plan.taps) + " taps";
    // Indexes the table with the level unchecked, so the caller must have ruled out invalid
    // settings first.
    const std::string base = std::to_string(velmo::detail::level_taps[level]);
    switch (plan.limit) {
    case velmo::FilterLimit::length:
        return asks + ", a length the library scales in 32 bits, and " + base + " x " +
               std::to_string(r.num) + " exceeds " + std::to_string(plan.bound);
    case velmo::FilterLimit::table:
        return asks + ", and its coefficient table holds at most " + std::to_string(plan.bound) +
               " taps at this ratio";
    case velmo::FilterLimit::history:
        return std::to_string(settings.channels()) +
               (settings.channels() == 1 ? " channel of a " : " channels of a ") +
               std::to_string(plan.taps) + "-tap filter need " + std::to_string(plan.buffer_words) +
               " words of history, beyond the " + std::to_string(plan.bound) +
               " the sample buffers can hold";
    // buildable_filter() raises for invalid settings before it asks for this text; the return
    // after the switch gives these cases a value all the same.
    case velmo::FilterLimit::invalid:
    case velmo::FilterLimit::none:
        break;
    }
    return "invalid setting";
}

} // namespace

velmo::FilterPlan buildable_filter(const velmo::Settings &settings, const std::string &context) {
    const velmo::FilterPlan plan = velmo::filter_plan(settings);
    // Comes before the buildable() test because unbuildable() looks the quality level up in a
    // table.
    if (plan.limit == velmo::FilterLimit::invalid) throw_code(velmo::Code::invalid_arg, context);
    if (!plan.buildable())
        throw Error(ErrorKind::InvalidArgument,
                    context + ": " + unbuildable(settings, plan) +
                        " (not a shortage of memory; help(velmodsp) lists what each level builds)");
    return plan;
}

Stream::Stream(uint32_t channels, const StreamSettings &s) {
    const velmo::Settings settings =
        velmo::Settings::from_ratio(velmo::Ratio(s.num, s.den), s.in_rate, s.out_rate)
            .channels(channels)
            .quality(s.quality);
    // If this or the creation below throws, the constructor fails and no half-made Stream exists.
    filter_ = buildable_filter(settings, "cannot create the resampler");
    auto made = velmo::Stream::create(settings);
    if (!made) throw_code(made.code(), "cannot create the resampler");
    stream_ = std::move(made).value();
}

uint64_t Stream::room(uint64_t frames, bool last) const {
    if (stream_.ended()) throw_code(velmo::Code::ended, "");
    // Subtracting from the limit, instead of adding to frames_in(), keeps a huge `frames` from
    // wrapping round. With 2^62 - 10 frames already in, 10 more pass and 11 are refused.
    if (frames > (uint64_t{1} << 62) - stream_.frames_in())
        throw Error(ErrorKind::Overflow, "the stream would be too long");
    return last ? stream_.finish_room(frames) : stream_.output_room(frames);
}

uint64_t Stream::process_words(const int16_t *in, size_t frames, int16_t *out, uint64_t room) {
    const uint32_t ch = channels();
    const velmo::Streamed s = stream_.process(
        velmo::interleaved(in, frames, ch), velmo::interleaved(out, static_cast<size_t>(room), ch));
    // A failure throws here, so the count of frames written is returned only for a call that
    // succeeded.
    check(s, "resampling failed");
    return s.written;
}

uint64_t Stream::finish_words(int16_t *out, uint64_t room) {
    const velmo::Streamed s =
        stream_.finish(velmo::interleaved(out, static_cast<size_t>(room), channels()));
    check(s, "resampling failed");
    return s.written;
}

void Stream::end() {
    // One word just to have a pointer to hand over; a room of 0 frames means none of it is offered
    // for output.
    int16_t none[1];
    (void)finish_words(none, 0);
}

void Stream::check(const velmo::Streamed &s, const char *context) {
    if (!s.ok()) throw_code(s.code, context);
}

// Carries the ratio in force, not the nominal one, and leaves out the channel count, which the
// constructor takes separately.
StreamSettings Stream::settings() const {
    const velmo::Ratio r = ratio();
    return StreamSettings{r.num, r.den, in_rate(), out_rate(), quality()};
}

// Keeps the present quality and channels: s.quality is not read.
void Stream::set_ratio(const StreamSettings &s) {
    const velmo::Ratio ratio(s.num, s.den);
    const velmo::FilterPlan plan =
        buildable_filter(velmo::Settings::from_ratio(ratio).channels(channels()).quality(quality()),
                         "cannot change the rate");
    const velmo::Code code = stream_.set_ratio(ratio, s.in_rate, s.out_rate);
    if (code != velmo::Code::success) throw_code(code, "cannot change the rate");
    // Assigned only after the library has accepted the change, so a refusal leaves filter()
    // describing the earlier filter.
    filter_ = plan;
}

void Stream::set_quality(int quality) {
    const velmo::FilterPlan plan =
        buildable_filter(velmo::Settings::from_ratio(ratio()).channels(channels()).quality(quality),
                         "cannot change the quality");
    const velmo::Code code = stream_.set_quality(quality);
    if (code != velmo::Code::success) throw_code(code, "cannot change the quality");
    filter_ = plan;
}

void Stream::adjust_ppm(double ppm) {
    const velmo::Code code = stream_.adjust_ppm(ppm);
    if (code == velmo::Code::success) {
        // ratio() is read after the change, so the plan is for the adjusted ratio. The stream
        // already runs at it, so filter_plan() is called directly, with no refusal to raise.
        filter_ = velmo::filter_plan(
            velmo::Settings::from_ratio(ratio()).channels(channels()).quality(quality()));
        return;
    }
    // Only invalid_arg has the two causes told apart below: a drift out of range, or a nominal
    // ratio that cannot be drifted from.
    if (code != velmo::Code::invalid_arg) throw_code(code, "cannot adjust the drift");
    const velmo::Ratio nominal = nominal_ratio();
    // Written as a negated range test so that NaN, which fails both comparisons, is reported here
    // too.
    if (!(ppm >= -velmo::Stream::max_drift_ppm && ppm <= velmo::Stream::max_drift_ppm))
        throw Error(ErrorKind::InvalidArgument,
                    "the drift must be a number of ppm from -" +
                        std::to_string(static_cast<int>(velmo::Stream::max_drift_ppm)) + " to " +
                        std::to_string(static_cast<int>(velmo::Stream::max_drift_ppm)) + ", got " +
                        std::to_string(ppm));
    throw Error(ErrorKind::InvalidArgument,
                "cannot drift from the nominal ratio " + std::to_string(nominal.num) + "/" +
                    std::to_string(nominal.den) +
                    ": its output term is above 65536 in lowest terms (or its input term too "
                    "large); give the stream a ratio of smaller terms with set_ratio()");
}

// Leaves filter_ alone, since the ratio, channels and quality it was planned from stay the same.
void Stream::reset() {
    const velmo::Code code = stream_.reset();
    if (code != velmo::Code::success) throw_code(code, "cannot reset the stream");
}

} // namespace velmodsp_py
