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
2**32, so num may be at most 536870911 at level 0, 67108863 at level 4 and
16777215 at level 10 (2**32 // taps).  The table of coefficients holds at
most 2**30 - 1 words, which bounds whole down-sampling factors num/1 to
16777215 at level 4 (2097151 at level 10).  A ratio beyond raises
InvalidArgumentError naming the taps asked for and the limit; memory and
the time to build the table grow with the filter long before these.
)";

constexpr const char *Error = "Base class of the errors velmodsp raises.";
constexpr const char *InvalidArgumentError =
    R"(An argument is out of range or of the wrong kind: a rate, a ratio whose filter
the level cannot build, a quality, a dtype, a shape, an axis, a chunk that
does not fit the stream.)";
constexpr const char *AllocationError =
    "Memory ran short for the filter or the buffers a setting needs.";
constexpr const char *StreamOverflowError =
    "A count or a position does not fit the library's arithmetic after a rate change.";
constexpr const char *StreamError =
    "The stream is in the wrong state for the call: a chunk after last=True, until reset().";

constexpr const char *resample =
    R"(resample(x, in_rate=None, out_rate=None, *, quality=4, ratio=None, axis=0)
--

Converts ``x`` from ``in_rate`` to ``out_rate`` Hz and returns a new array.

``x`` is a numpy array (or anything numpy.asarray takes, or a CPU torch
tensor that does not require grad) of int16, int32, float32 or float64,
with any strides.  ``axis`` is its time axis: 0, the default, for frames
first (1-D frames or 2-D (frames, channels)); any other for other layouts,
such as axis=-1 for the (..., time) of torchaudio and librosa, batch
dimensions included: every index but the time axis's is a channel.  The
result has the shape of ``x`` but for the time axis, its dtype, and its
type: a torch tensor for a tensor (sharing the result's memory, no copy),
a numpy array otherwise.  A 2-D array read frames first by default, with
more than 64 channels and more channels than frames, gets a UserWarning:
it is most likely (channels, frames), for axis=-1 or x.T.

The time axis has exactly round(N * out_rate / in_rate) frames for N input
frames (half-way rounds up), time-aligned with the input: the filter's
delay is dropped at the start and its tail drained at the end.  Equal rates
(a ratio of 1) return a copy of ``x``, unchanged: nothing to convert, so
nothing is filtered or rounded.

Samples: int16 goes to the library as it is.  float32 and float64 are at full
scale +-1.0: multiplied by 32768 and rounded to the nearest 16-bit word
(half-way to even); values beyond full scale are limited to it (+inf gives
32767/32768, -inf gives -1.0) and NaN counts as 0.  float64 is first rounded
to float32.  int32 is scaled to 16 bits with the same rounding (x / 65536).
The output goes back as word / 32768 for floats and word * 65536 for int32.
These are the rules of velmo-resample, whose output this equals word for
word.

Rates are whole numbers of Hz from 1 to 2**32 - 1: integers (numpy's too)
or floats of integral value (44100.0).  A conversion between rates that are
not whole (22050.5 Hz) is an exact ratio: ``ratio=(44101, 32000)`` or
``ratio=fractions.Fraction(44101, 32000)``, input frames per output frames
(then in_rate and out_rate are optional and only recorded).  ``quality`` is
0..10; help(velmodsp) says what the levels trade and which ratios each
builds.

Threads and Ctrl-C: the GIL is released while converting when the work
pays for handing it over (from about 30 us of work, a few tens of
milliseconds of audio), so threads converting arrays run in parallel; between blocks of about 20 ms of
work the call looks for signals, so Ctrl-C raises KeyboardInterrupt within
one.

Raises InvalidArgumentError (a ValueError) for bad arguments, including a
ratio the level cannot build, and AllocationError (a MemoryError) when
memory runs short.)";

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

constexpr const char *Resampler_init =
    R"(__init__(self, /, in_rate=None, out_rate=None, channels=1, *, quality=4, dtype='float32', ratio=None)
--

Creates a stream from in_rate to out_rate Hz (or an exact ratio, input
frames per output frame, as for resample()) for ``channels`` channels at
``quality`` 0..10, with samples of ``dtype``.)";

constexpr const char *process = R"(process(self, /, chunk=None, last=False)
--

Feeds ``chunk`` and returns the output that is ready.  ``chunk`` is an array
of the stream's dtype, 1-D (mono streams) or 2-D (frames, channels), any
strides, 0 frames allowed; a CPU torch tensor gives a tensor back; None is
no input (and gives a numpy array).  int16 streams also take bytes,
bytearray or memoryview of PCM16 frames (native byte order, interleaved,
contiguous).  The output has the chunk's number of dimensions (2-D for
multichannel bytes).  With last=True the tail is drained and the stream
ends: later calls raise StreamError until reset(), even with no input.
The output may have 0 frames.)";

constexpr const char *process_bytes = R"(process_bytes(self, /, chunk=None, last=False)
--

As process() for an int16 stream, returning the output as PCM16 bytes.)";

constexpr const char *set_rate = R"(set_rate(self, /, in_rate, out_rate)
--

Changes the rates of the running stream.  The history is kept and the
output goes on at the new ratio without a gap.  A ratio whose filter the
level cannot build raises InvalidArgumentError and changes nothing.)";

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

constexpr const char *estimate_ns = R"(_estimate_ns(self, /, frames)
--

For the benchmark: the work, in nanoseconds, a call with ``frames`` frames
is estimated at when deciding whether to release the GIL.)";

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
constexpr const char *output_latency = "The filter's delay in output frames, rounded.";
constexpr const char *frames_in = "Input frames consumed since the stream started.";
constexpr const char *frames_out = "Output frames produced since the stream started.";
constexpr const char *clipped = R"(Samples clipped since the stream started: input beyond full
scale (limited to it on the way in) and output words at full scale.)";
constexpr const char *finished = "True once last=True has been given, until reset().";

constexpr const char *time_library = R"(_time_library(x, ratio, quality, chunk_frames=0)
--

For the benchmark: converts the C-contiguous (frames, channels) array ``x``
(int16, or float32 on the 16-bit scale) through the library's interleaved
entry directly, in chunks of ``chunk_frames`` (0: in one call, creation
included), as resample() would, and returns the seconds taken.)";

constexpr const char *set_release_ns = R"(_set_release_ns(ns)
--

For the benchmark: calls release the GIL from ``ns`` nanoseconds of
estimated work on (0: always, inf: never); returns the setting before.)";

} // namespace velmodsp_py::doc

#endif // VELMODSP_PY_DOCSTRINGS_H
