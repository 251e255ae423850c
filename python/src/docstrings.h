// The module's docstrings, kept out of the binding code.  Each function's
// begins with its signature and "--", the form Python reads as
// __text_signature__ (help() and inspect.signature show it).
#ifndef VELMODSP_PY_DOCSTRINGS_H
#define VELMODSP_PY_DOCSTRINGS_H

namespace velmodsp_py::doc {

// levels: begin
#define VELMODSP_DOC_LEVELS                                                                        \
    "Quality levels 0..10 (default 4): longer filters reach closer to the\n"                       \
    "Nyquist frequency and cost more.  Which level: 3 for voice (16 <->\n"                         \
    "48 kHz), 4 for music playback (44.1 <-> 48 kHz in real time), 7 for file\n"                   \
    "conversion. No level is best at everything: 3 has the best alias\n"                           \
    "rejection (-68 dB at worst), 10 the widest band (-3 dB at 0.970 of the\n"                     \
    "lower Nyquist) with aliases up to -57 dB.  velmo-resample's default is\n"                     \
    "8: quality=8 gives its words.  docs/quality.md has the measurements."
// levels: end

constexpr const char *module = R"(Exact sample-rate conversion of numpy arrays and torch tensors.

resample() converts a whole array; Resampler converts a stream chunk by
chunk, and the chunks' outputs joined are bit for bit the one-shot result
(at different rates: at equal rates resample() gives its input back).
The output has 16-bit precision and is the same on every machine.

)" VELMODSP_DOC_LEVELS R"(

Ratios each level builds.  Up-sampling and equal rates take the level's
taps at any ratio.  Down-sampling by num/den (input frames per output
frame, in lowest terms) takes taps * num / den taps, rounded up to 8, and
the library computes that length in 32 bits: taps * num must stay below
2**32.  The coefficient table and each channel's history hold at most
2**30 - 1 words, which bounds whole down-sampling factors num/1.  A ratio
beyond raises InvalidArgumentError naming the taps asked for and the limit;
memory and the time to build the table grow with the filter long before
these.  The table below is the library's own answer for one channel (more
channels share the history limit).
)";

// These constants sit in velmodsp_py::doc because several share a name with the thing they
// describe, such as the Error that convert_blocks() throws. Write doc::Error at the point of use.
// A using directive for the whole namespace can make such names ambiguous.
constexpr const char *Error = "Base class of the errors velmodsp raises.";
// A raw literal keeps its line breaks and leading spaces as text, so the continuation lines start
// at the left margin. Indenting them to match the code would put the spaces into the Python
// docstring.
constexpr const char *InvalidArgumentError =
    R"(An argument is out of range or of the wrong kind: a rate, a ratio whose filter
the level cannot build, a quality, a dtype, a shape, an axis, a chunk that
does not fit the stream.)";
// By its contract in arrays.h, output_array() raises this too, when the array for a call's result
// cannot be had.
constexpr const char *AllocationError =
    "Memory ran short for the filter or the buffers a setting needs.";
constexpr const char *StreamOverflowError =
    "A count or a position does not fit the library's arithmetic after a rate change.";
constexpr const char *StreamError =
    "The stream is in the wrong state for the call: a chunk after last=True, until reset().";

// CPython finds the signature only when the text starts with the function's own name and the
// signature ends in a line of "--" followed by an empty line. The literal therefore opens directly
// on the name, and the blank line has to stay. pybind11 by default puts a generated signature in
// front of a docstring, which would hide this one unless that option is off.
constexpr const char *resample_core =
    R"(_resample(x, in_rate, out_rate, quality, ratio, axis, threads)
--

resample() without its report: returns (y, input samples beyond full
scale, NaN input samples, output samples at full scale).)";

// Two limits are reported because different ones bind. Near a ratio of 1 it is the product taps *
// num, which must stay below 2**32: a filter of 64 taps would allow num up to 67108863. For whole
// factors num/1 it is the 2**30 - 1 words of table and history.
constexpr const char *limits = R"(_limits()
--

For each quality level, (level, taps, the largest input term of a
down-sampling ratio just above 1, the largest whole down-sampling factor),
as the library's filter plan finds them for one channel.)";

// The end rule rounds a half up, unlike Python's round(). One input frame at ratio 2 gives one
// output frame, since 0 + 2 / 2 <= 1, where round(0.5) is 0. For 441 frames at 147/160, frame 479
// ends at about 440.54 and is the last, so 480 come out. The chunk lengths quoted for the GIL
// depend on conversion_ns() and g_release_ns, so a new fit or threshold means updating them by
// hand.
constexpr const char *Resampler = R"(A stream converted chunk by chunk.

Every chunk goes through process(); the output is whatever is ready.  The
last chunk is given with last=True, which drains the filter's tail, so the
outputs joined are exactly resample() of the chunks joined, for any
chunking.  The stream's dtype (int16, int32, float32 or float64) is that of
its input and output; int16 streams also take PCM16 bytes.

Rate, ratio and quality may change on a running stream: the signal goes on
without a gap at the new setting, which applies where the library's position
is, about a filter's delay before the input fed so far.  The end follows
it: output frame k stands at input time t(k), each frame a step of the
ratio in force after the one before, and the stream ends with the last frame
whose half step ends by the end of the input (t(k) + step / 2 <= frames in).
At one ratio that is round(N * out_rate / in_rate) frames.

Equal rates still filter, unlike resample(): a stream keeps its filter's
history so that a later rate change goes on from it without a gap, and
its output is the same at every moment whatever changes come later.

Threads: calls on one Resampler from several threads at once are serialised
(each waits for the one before it), so nothing is corrupted; the order of
the chunks is the callers' to keep.  A chunk holds the GIL while it
converts unless its work pays for releasing it (from about 30 us of work:
at level 4, chunks of about 100 ms of 48 kHz stereo or 400 ms of 8 kHz
mono), so that threads streaming 20 ms chunks cost no more than one;
larger chunks on different Resamplers convert in parallel.)";

// inspect.signature takes the defaults from this text, not from the binding, so a default changed
// in one place must be changed in the other. Each one also has to parse as Python.
constexpr const char *Resampler_init =
    R"(__init__(self, /, in_rate=None, out_rate=None, channels=1, *, quality=4, dtype='float32', ratio=None)
--

Creates a stream from in_rate to out_rate Hz (or an exact ratio, input
frames per output frame, as for resample()) for ``channels`` channels at
``quality`` 0..10, with samples of ``dtype``.)";

// No input is still a call: the loop in convert_blocks() runs once before it tests for more
// frames, so outputs that came due after a change to a shorter filter are delivered. Long chunks
// are cut up inside: for stereo, block_frames() gives 16384 / 2 = 8192 frames, or 7526 at 147/160,
// so that up-sampled output stays about as large.
constexpr const char *process = R"(process(self, /, chunk=None, last=False, axis=None)
--

Feeds ``chunk`` and returns the output that is ready.  ``chunk`` is an array
of the stream's dtype, 1-D (mono streams) or 2-D, (frames, channels) or,
with axis=-1, (channels, frames); any strides, 0 frames allowed.  A CPU
torch tensor gives a tensor back.  int16 streams also take bytes, bytearray
or memoryview of PCM16 frames (native byte order, interleaved, contiguous;
process_bytes() takes the other order).  The output has the chunk's type,
number of dimensions and layout.  None is no input: its output (the tail,
with last=True) has the type and layout of the chunks before it.  With
last=True the tail is drained and the stream ends: later calls raise
StreamError until reset(), even with no input.  The output may have 0
frames.)";

// The order matters only relative to the machine: on a little-endian one, 'big' swaps each word
// and 'little' swaps none. The caller's buffer is held as a view during the call, and an exported
// bytearray cannot be resized, so its memory stays put while the GIL is released.
constexpr const char *process_bytes =
    R"(process_bytes(self, /, chunk=None, last=False, *, byteorder='native')
--

As process() for an int16 stream, taking and returning PCM16 bytes in
``byteorder``: 'native' (the default), 'little' or 'big' (RTP's L16).)";

// Ratios are input over output: 44100 to 48000 Hz is 147/160, below 1 when up-sampling.
// block_frames() depends on the same order when it compares num with den.
constexpr const char *set_rate = R"(set_rate(self, /, in_rate, out_rate)
--

Changes the rates of the running stream.  The history is kept and the
output goes on at the new ratio without a gap.  A ratio whose filter the
level cannot build raises InvalidArgumentError and changes nothing.)";

// Because the rates are only recorded, they need not agree with the ratio. Work out durations and
// frame counts from the ratio.
constexpr const char *set_ratio = R"(set_ratio(self, /, ratio, in_rate=None, out_rate=None)
--

Changes the running stream to an exact ratio (a Fraction or a pair, input
frames per output frame); the rates are only recorded.)";

constexpr const char *reset = R"(reset(self, /)
--

Clears the history and the counts: a new stream with the current settings.)";

constexpr const char *repr = R"(__repr__(self, /)
--

The stream's rates, channels, quality, dtype and position.)";

// conversion_ns() is the cost model. For 960 samples in and out through a direct filter of 64 taps
// it gives 960 * (3 + 0.025 * 64) + 0.5 * 960 = 4896 ns; an interpolated table costs 0.08 per tap
// instead, about 8275 ns.
constexpr const char *estimate_ns = R"(_estimate_ns(self, /, frames)
--

For the benchmark: the work, in nanoseconds, a call with ``frames`` frames
is estimated at when deciding whether to release the GIL.)";

// Attributes are not called, so their texts carry no signature or "--" line; those would simply
// show up as part of the description.
constexpr const char *quality = R"(The quality level 0..10; setting it changes the filter of the
running stream without a gap.)";
constexpr const char *ratio =
    "The conversion ratio as a Fraction in lowest terms, input frames per output frame.";
constexpr const char *in_rate = "The input rate in Hz (as recorded with an exact ratio).";
constexpr const char *out_rate = "The output rate in Hz (as recorded with an exact ratio).";
constexpr const char *channels = "The number of channels.";
constexpr const char *dtype = "The numpy dtype of the stream's input and output.";
constexpr const char *input_latency = R"(The filter's delay in input frames.  The stream drops it
from its output, so a chunk's output lags its input by this much.)";
// This is the input delay divided by the ratio: 32 input frames at 147/160 are 34.83 output
// frames, reported as 35.
constexpr const char *output_latency = "The filter's delay in output frames, rounded.";
constexpr const char *frames_in = "Input frames consumed since the stream started.";
// While a stream runs, this trails the input count divided by the ratio by about the output
// latency. The gap closes when the tail is drained, so it does not mean lost frames.
constexpr const char *frames_out = "Output frames produced since the stream started.";
// The two counts are added, so a sample limited on the way in may be counted again if its output
// reaches full scale. For the output part, convert_blocks() adds only the change in the stream's
// running counter: 5 before and 7 after adds 2.
constexpr const char *clipped = R"(Samples clipped since the stream started: input beyond full
scale (limited to it on the way in) and output words at full scale.)";
constexpr const char *finished = "True once last=True has been given, until reset().";

// Timings with chunk_frames=0 include building the filter, which creation_ns() puts at 18000 + 40
// ns per table word, or 58000 ns for 1000 words. On short input that can outweigh the conversion.
constexpr const char *time_library = R"(_time_library(x, ratio, quality, chunk_frames=0)
--

For the benchmark: converts the C-contiguous (frames, channels) array ``x``
(int16, or float32 on the 16-bit scale) through the library's interleaved
entry directly, in chunks of ``chunk_frames`` (0: in one call, creation
included), as resample() would, and returns the seconds taken.)";

// worth_releasing() tests work >= threshold, so 0 admits every estimate and inf no finite one. The
// threshold is one global for the whole module, hence the old value is returned for the caller to
// put back.
constexpr const char *set_release_ns = R"(_set_release_ns(ns)
--

For the benchmark: calls release the GIL from ``ns`` nanoseconds of
estimated work on (0: always, inf: never); returns the setting before.)";

// As an example of the sign, +100 ppm on a nominal 1/1 makes 48000 input frames give about 47995
// output frames, some 5 fewer.
constexpr const char *adjust_ppm = R"(adjust_ppm(self, /, ppm)
--

Runs the stream ``ppm`` parts per million faster (positive: more input per
output frame) or slower than its nominal ratio, for two clocks that drift
apart; a DriftController finds the drift from a buffer's fill.  The ratio
becomes nominal * (1 + ppm * 1e-6) on average, in steps of about 15 ppm
dithered from call to call; no change loses the position's fraction (going
back to 0 ppm is click-free) and none overflows.  ``ppm`` is at most 10000
either way.  The nominal ratio is the one of the creation or of the last
set_rate() or set_ratio(); reset() and the quality keep the drift.  Raises
InvalidArgumentError for a drift beyond 10000 ppm or not a number, and for
a nominal ratio whose output term in lowest terms is above 65536.)";

// This is the request, not the ratio in force, which moves in steps around it.
constexpr const char *drift_ppm = "The drift asked for last (adjust_ppm()), in ppm.";
constexpr const char *nominal_ratio =
    "The ratio at 0 ppm, as a Fraction: the one adjust_ppm() drifts from.";

// The 2.7 s comes from the defaults: 500 periods * 256 frames / 48000 Hz = 2.67 s. Change a
// default and this paragraph has to follow.
constexpr const char *DriftController = R"(A PI loop that holds a buffer's fill at a target
between two clocks, by the drift it returns for Resampler.adjust_ppm().

Once per period, measured at the same point of every period::

    control = velmodsp.DriftController(1024)    # hold 1024 frames, 256 a period
    for period in periods:
        stream.adjust_ppm(control.update(fifo_fill()))
        ...convert the period...

A fill above the target gives a positive drift, which takes more input per
output frame: right for a buffer on either side of the stream.  The fill is
smoothed over ``smoothing`` periods; ``response`` is the loop's time
constant in periods and ``damping`` its damping ratio; the drift stays
within ``limit_ppm``.  With the defaults, 256-frame periods at 48 kHz (a time
constant of 2.7 s) hold a fill within +-32 frames of its target against
clocks 2000 ppm apart and drifting, after the first minute.)";

// The default limit of 5000 ppm stays inside the 10000 that adjust_ppm() accepts; a limit above
// that could produce drifts it refuses.
constexpr const char *DriftController_init =
    R"(__init__(self, /, target_fill, period_frames=256, *, response=500, damping=1, smoothing=16, limit_ppm=5000)
--

A loop at rest (0 ppm) that holds ``target_fill`` frames, updated once per
``period_frames`` frames.)";

// The loop integrates per call and has no clock of its own, so a skipped or doubled call changes
// its response time.
constexpr const char *update = R"(update(self, /, fill)
--

One period's step: the buffer's ``fill`` now, in frames; returns the drift
to give Resampler.adjust_ppm(), in ppm.  A fill that is NaN leaves the loop
as it was.)";

constexpr const char *controller_reset = R"(reset(self, /)
--

Back to rest: 0 ppm, nothing integrated, no fill seen.)";
constexpr const char *controller_ppm =
    "The drift returned last, in ppm (0 before the first update).";
constexpr const char *target_fill = "The fill the loop holds, in frames.";
// With the defaults the smoothing spans 16 * 256 / 48000 Hz, about 85 ms, so this lags a sudden
// change in the fill.
constexpr const char *smoothed_fill = "The smoothed fill the loop acts on, in frames.";

} // namespace velmodsp_py::doc

#endif // VELMODSP_PY_DOCSTRINGS_H
