// What a stream has consumed, kept so that another stream can be brought to
// the same state: for pickling and copying a Resampler, and for a child
// process whose copy of one was caught mid-call by fork().
//
// The library's state is opaque, but it is a function of what the stream
// was given: the settings, the input and where the changes came.  Only the
// recent part matters.  An output reads the filter's window of input words
// around its position, and its position lies on a grid: each output a step
// of the ratio num/den after the one before, a change of ratio starting a
// new grid.  So a new stream with the settings in force at some input frame
// S reaches the same state as the old one if
//
//  - it is given the old stream's input words from S on, and the changes
//    after S where they came;
//  - its own grid, which starts at its first input frame, falls on the old
//    stream's: it is first given Z frames of silence, Z < num, chosen so that
//    S - Z lands on the old grid (positions step by num/den, so S - Z must
//    be congruent to a grid point modulo num, counted in units of 1/den);
//  - every word the old stream still reads or carries through a change lies
//    at S or after: S is at least a filter's half length (and a margin)
//    before the next output's position, and before the position of every
//    change kept after it; a change before S is folded into the settings.
//
// The journal keeps the words from the latest such S, which a stream moves
// forward with every chunk; the new stream's outputs before the old one's
// position are made and dropped.  It holds about a filter's length of words
// per channel, more while changes come closer together than a filter's
// half length: past kMaxWords it gives up, and the stream can no longer be
// carried (pickling raises; reset() starts a new journal).
//
// A drift (adjust_ppm()) is another matter: the stream layer picks each
// drift's ratio from what the drifts before it owed, over every output
// frame since, and that account is not the stream's to hand over.  So from
// the first drift on the journal keeps the whole history, resets and ends
// included, and a new stream replays all of it; kMaxWords bounds it as
// before.
#ifndef VELMODSP_PY_JOURNAL_H
#define VELMODSP_PY_JOURNAL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "stream.h"

namespace velmodsp_py {

// A position on the input's time axis: whole + frac / den input frames.
struct GridPoint {
    int64_t whole = 0;
    uint32_t frac = 0;
};

class Journal {
  public:
    // The most words kept before giving up.
    static constexpr size_t kMaxWords = size_t{1} << 24;

    // What happened between two frames of input.  Resets and ends are kept
    // only in the whole history of a drifting stream.
    enum class Kind { Ratio, Quality, Drift, Reset, End };

    struct Change {
        uint64_t at = 0; // frames of the journal's input before it
        Kind kind = Kind::Ratio;
        StreamSettings after;     // the settings it made (ratio in lowest terms)
        double ppm = 0;           // the drift asked for (Kind::Drift)
        GridPoint applies;        // the position it applied at
        uint32_t half_before = 0; // the filter's half length before it
        GridPoint grid;           // a position on the grid after it
    };

    Journal() = default;
    Journal(uint32_t channels, const StreamSettings &settings) { restart(channels, settings); }

    // A new stream from the start: nothing consumed.
    void restart(uint32_t channels, const StreamSettings &settings);
    // The stream was reset: a new journal, or an event of the whole history.
    void reset(const StreamSettings &settings);
    // The stream ended (last=True): an event of the whole history.
    void end();

    // The frame of the journal's input the next chunk starts at.
    uint64_t end_frame() const { return start_ + word_count() / channels_; }
    // Whether the journal keeps the whole history (a drifting stream).
    bool whole() const { return whole_; }

    // After `frames` frames of input, the first at frame `first` of the
    // stream: `words(from, count, out)` gives frames [from, from + count) of
    // the chunk as interleaved words; `next` is the next output's position
    // and `half` the filter's half length now.
    void add_input(uint64_t first, size_t frames,
                   const std::function<void(size_t, size_t, int16_t *)> &words, GridPoint next,
                   uint32_t half);
    void add_change(const Change &change);

    // Whether the stream can still be brought back (kMaxWords not passed).
    bool kept() const { return kept_; }

    // A new stream in the state the journal describes, the outputs before
    // its position made and dropped.  Returns it with the input frame of
    // the old stream its own first frame stands for (old = new + offset).
    std::unique_ptr<Stream> replay(int64_t &offset) const;

    // The journal as plain data, and back (pickling).
    const StreamSettings &base() const { return base_; }
    uint64_t start() const { return start_; }
    uint64_t zeros() const { return zeros_for(start_); }
    GridPoint grid() const { return grid_; }
    const int16_t *words() const { return words_.data() + head_; }
    size_t word_count() const { return words_.size() - head_; }
    const std::vector<Change> &changes() const { return changes_; }
    void assign(uint32_t channels, const StreamSettings &base, uint64_t start, GridPoint grid,
                const int16_t *words, size_t count, std::vector<Change> changes, bool whole);

  private:
    // Moves the start to `s`, folding the changes before it into the settings.
    void advance(uint64_t s);
    // The silence a new stream takes before frame `s` (computed when needed:
    // the start moves on every chunk).
    uint64_t zeros_for(uint64_t s) const;

    uint32_t channels_ = 1;
    StreamSettings base_; // in force at start_
    uint64_t start_ = 0;  // the input frame of the first word kept
    GridPoint grid_;      // a position on base_'s grid
    std::vector<int16_t> words_;
    size_t head_ = 0; // words dropped at the front, not yet removed
    std::vector<Change> changes_;
    bool kept_ = true;
    bool whole_ = false; // from the first drift: no start moves on
};

} // namespace velmodsp_py

#endif // VELMODSP_PY_JOURNAL_H
