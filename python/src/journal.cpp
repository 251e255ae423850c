/*
 * Records a stream's input words and setting changes, and rebuilds an equivalent stream from them.
 * For a chunk, add_input() finds the earliest frame still needed, advance() drops what lies before
 * it, and the rest of the chunk is appended. replay() feeds a new stream silence to line up the
 * output grid, then the kept words with the changes between them, in order. start_, base_ and
 * grid_ have to move together, since zeros_for() derives the silence for start_ from the other
 * two.
 */
#include "journal.h"

#include "samples.h"

#include <algorithm>
#include <utility>

namespace velmodsp_py {
namespace {

// Frames kept beyond a filter's half length before a position: the window
// of an output reaches a frame or so beyond its half length.
constexpr int64_t kMargin = 16;

uint64_t mod(int64_t a, uint64_t m) {
    // The % operator takes the sign of a, so a negative remainder is lifted into [0, m): -1 modulo
    // 3 gives 2.
    const int64_t r = a % static_cast<int64_t>(m);
    return static_cast<uint64_t>(r < 0 ? r + static_cast<int64_t>(m) : r);
}

// The inverse of a modulo m, for a and m coprime.
uint64_t inverse(uint64_t a, uint64_t m) {
    // Extended Euclid, with t * a congruent to r modulo m throughout. For a = 2 and m = 3, r goes
    // 3, 2, 1 while t goes 0, 1, -1; mod(-1, 3) is 2, and 2 * 2 leaves 1.
    int64_t t = 0, next_t = 1;
    auto r = static_cast<int64_t>(m), next_r = static_cast<int64_t>(a % m);
    while (next_r != 0) {
        const int64_t q = r / next_r;
        t = std::exchange(next_t, t - q * next_t);
        r = std::exchange(next_r, r - q * next_r);
    }
    return mod(t, m);
}

} // namespace

void Journal::restart(uint32_t channels, const StreamSettings &settings) {
    channels_ = channels;
    base_ = settings;
    start_ = 0;
    grid_ = GridPoint{};
    words_.clear();
    words_.shrink_to_fit();
    head_ = 0;
    changes_.clear();
    kept_ = true;
    whole_ = false;
}

void Journal::reset(const StreamSettings &settings) {
    // With the whole history kept, the settings passed in are not recorded: replay() calls the new
    // stream's own reset() at this frame.
    if (!whole_) return restart(channels_, settings);
    Change c;
    c.at = end_frame();
    c.kind = Kind::Reset;
    add_change(c);
}

void Journal::end() {
    if (!whole_) return;
    Change c;
    c.at = end_frame();
    c.kind = Kind::End;
    add_change(c);
}

uint64_t Journal::zeros_for(uint64_t s) const {
    const uint64_t num = base_.num, den = base_.den;
    if (num == 1) return 0;
    // A new stream's outputs stand at j * num (units of 1/den) from its first
    // frame; the old grid at grid + k * num.  With its first frame at S - Z
    // of the old stream: (S - Z) * den = grid (mod num).
    const uint64_t grid = (mod(grid_.whole, num) * (den % num) + grid_.frac % num) % num;
    // The one frame number modulo num that lies on the grid. With num = 3, den = 2, a grid at 0
    // and s = 4, first is 0 and the result is 1: frame 4 - 1 = 3 is two steps of 3/2.
    const uint64_t first = grid * inverse(den, num) % num;
    return (mod(static_cast<int64_t>(s), num) + num - first) % num;
}

void Journal::advance(uint64_t s) {
    size_t folded = 0;
    while (folded < changes_.size() && changes_[folded].applies.whole <= static_cast<int64_t>(s)) {
        base_ = changes_[folded].after;
        grid_ = changes_[folded].grid;
        ++folded;
    }
    changes_.erase(changes_.begin(), changes_.begin() + static_cast<ptrdiff_t>(folded));
    const size_t held = word_count() / channels_;
    // The start may pass the words held, because add_input() calls this before appending its
    // chunk. An s below start_ would wrap the subtraction; the caller rules that out.
    const auto drop = static_cast<size_t>(std::min<uint64_t>(s - start_, held));
    head_ += drop * channels_;
    // Erasing only once over half is dropped moves fewer words than were dropped since the last
    // erase.
    if (head_ > words_.size() / 2) {
        words_.erase(words_.begin(), words_.begin() + static_cast<ptrdiff_t>(head_));
        head_ = 0;
    }
    start_ = s;
}

void Journal::add_input(uint64_t first, size_t frames,
                        const std::function<void(size_t, size_t, int16_t *)> &words, GridPoint next,
                        uint32_t half) {
    if (!kept_) return;
    // The latest start that keeps every word still read: before the next
    // output's window, and before the window of every change kept after it.
    int64_t s = next.whole - static_cast<int64_t>(half) - kMargin;
    // Newest first, as lowering s for one change can bring an earlier one into play. With
    // next.whole = 1000 and half = 32, s is 952; a change at 960 with half_before = 64 lowers it
    // to 880.
    for (size_t j = changes_.size(); j-- > 0;) {
        const Change &c = changes_[j];
        if (c.applies.whole <= s) break;
        s = std::min(s, c.applies.whole - static_cast<int64_t>(c.half_before) - kMargin);
    }
    if (!whole_ && s > static_cast<int64_t>(start_)) advance(static_cast<uint64_t>(s));
    const uint64_t end = first + frames;
    // Skips the chunk's leading frames when the start has already moved past them.
    const uint64_t from = std::max(start_, first);
    if (from < end) {
        // With the slack a channels-first chunk's words may be written with.
        const size_t size = words_.size(), count = static_cast<size_t>(end - from) * channels_;
        words_.resize(size + count + detail::kSlackWords);
        words(static_cast<size_t>(from - first), static_cast<size_t>(end - from),
              words_.data() + size);
        words_.resize(size + count);
    }
    if (word_count() > kMaxWords) {
        kept_ = false;
        words_.clear();
        words_.shrink_to_fit();
        head_ = 0;
        changes_.clear();
    }
}

void Journal::add_change(const Change &change) {
    if (change.kind == Kind::Drift) whole_ = true;
    if (kept_) changes_.push_back(change);
}

std::unique_ptr<Stream> Journal::replay(int64_t &offset) const {
    auto s = std::make_unique<Stream>(channels_, base_);
    const size_t block = std::max<size_t>(1, 16384 / channels_);
    std::vector<int16_t> out;
    auto feed = [&](const int16_t *w, size_t frames) {
        for (size_t done = 0; done < frames;) {
            const size_t n = std::min(block, frames - done);
            const uint64_t room = s->room(n, false);
            // At least one frame, so that out.data() is a real buffer even when no output is due.
            out.resize(static_cast<size_t>(std::max<uint64_t>(room, 1)) * channels_);
            s->process_words(w + done * channels_, n, out.data(), room);
            done += n;
        }
    };
    const std::vector<int16_t> silence(block * channels_, 0);
    const uint64_t zeros = zeros_for(start_);
    for (uint64_t done = 0; done < zeros;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(block, zeros - done));
        feed(silence.data(), n);
        done += n;
    }
    uint64_t at = start_;
    const int16_t *kept = words();
    for (const Change &c : changes_) {
        // Needs changes ordered by frame, none before start_: the difference is unsigned.
        feed(kept + (at - start_) * channels_, static_cast<size_t>(c.at - at));
        at = c.at;
        switch (c.kind) {
        case Kind::Ratio:
            s->set_ratio(c.after);
            break;
        case Kind::Quality:
            s->set_quality(c.after.quality);
            break;
        case Kind::Drift:
            s->adjust_ppm(c.ppm);
            break;
        case Kind::Reset:
            s->reset();
            break;
        case Kind::End: {
            const uint64_t room = s->room(0, true);
            out.resize(static_cast<size_t>(std::max<uint64_t>(room, 1)) * channels_);
            s->finish_words(out.data(), room);
            break;
        }
        }
    }
    feed(kept + (at - start_) * channels_,
         word_count() / channels_ - static_cast<size_t>(at - start_));
    // Signed, since the silence can be longer than start_. With start_ = 4 and one frame of
    // silence, new frame 0 stands for old frame 3.
    offset = static_cast<int64_t>(start_) - static_cast<int64_t>(zeros);
    return s;
}

void Journal::assign(uint32_t channels, const StreamSettings &base, uint64_t start, GridPoint grid,
                     const int16_t *words, size_t count, std::vector<Change> changes, bool whole) {
    // Frees words_ before the copy below, so the words passed in must not point into this journal.
    restart(channels, base);
    whole_ = whole;
    start_ = start;
    grid_ = grid;
    words_.assign(words, words + count);
    changes_ = std::move(changes);
}

} // namespace velmodsp_py
