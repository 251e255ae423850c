"""What the quality report is made of: the conversions and levels it measures,
the uses it recommends a level for and the rule that picks it, and the
measured figures, keyed for lookup.

measure_all.py measures at these conversions; render.py draws the pictures and
doc_text.py writes the texts from the same figures, so neither of the two
needs the other.  Plain Python: the texts can be rewritten, and checked, where
numpy is missing.
"""

import json

CONVERSIONS = [(44100, 48000), (48000, 44100), (48000, 16000), (16000, 48000), (96000, 44100)]
LEVELS = list(range(11))
# The conversions the peers are measured at (the scatter's panels).
PEER_CONVERSIONS = [(44100, 48000), (96000, 44100)]
# The conversion of the main response picture and of the one-line summaries.
OVERLAY_MAIN = (44100, 48000)
SWEEP_CONVERSION = (96000, 44100)
VOICE = [(48000, 16000), (16000, 48000)]
MUSIC = [(44100, 48000), (48000, 44100)]
USES = (("voice", VOICE), ("playback", MUSIC), ("file", CONVERSIONS))
# The share of the lower Nyquist band a use's -3 dB point must reach.
NEEDS = {"voice": 0.85, "playback": 0.90, "file": 0.94}


def band(conv):
    return min(conv) / 2.0


def conv_label(conv):
    return "%g → %g kHz" % (conv[0] / 1000.0, conv[1] / 1000.0)


class Figures:
    """The figures of one run: `responses` are the library's filters read with
    impulses, `tones` every converter's tone measurements.  Curves and
    spectrograms, where present, ride along unused.  The speeds are not
    measured here: the pages take them from the speed benchmark's run
    (tools/docs/results.py), so that every page shows the same."""

    def __init__(self, generated, machine, responses, tones):
        self.generated, self.machine = generated, machine
        self.resp = {(tuple(r["conv"]), r["q"]): r for r in responses}
        self.tones = {(tuple(t["key"]), tuple(t["conv"])): t for t in tones}
        self.peer_keys = []
        for t in tones:
            k = tuple(t["key"])
            if k[0] != "velmo" and k not in self.peer_keys:
                self.peer_keys.append(k)

    @classmethod
    def from_summary(cls, path):
        """The figures render.py keeps in docs/quality/results.json."""
        with open(path) as f:
            data = json.load(f)
        return cls(data["generated"], data["machine"], data["levels"], data["tones"])

    def ours(self, q, conv):
        return self.resp[(conv, q)], self.tones[(("velmo", str(q)), conv)]

    def worst_alias(self, q, convs):
        """The highest alias or image inside the band over `convs`, in dB."""
        return max(self.resp[(c, q)]["stopband_db"] for c in convs)

    def narrowest_band(self, q, convs):
        """The lowest -3 dB point over `convs`, as a share of the lower Nyquist."""
        return min(self.resp[(c, q)]["f3"] / band(c) for c in convs)



def pick_levels(figs):
    """The recommended level per use, by a rule on the measured figures.

    Among the levels whose −3 dB point reaches the use's bandwidth (as a
    fraction of the lower Nyquist, at every conversion of the use), the one
    with the lowest worst-case alias level inside the band; when two are
    within 1 dB, the shorter filter.  The length stands for the cost, so
    that the advice depends on the filters alone, not on how fast one
    machine ran them.
    """
    def cost(q, convs):
        return sum(figs.resp[(c, q)]["filter_length"] for c in convs)

    picks = {}
    for use, convs in USES:
        ok = [q for q in LEVELS if figs.narrowest_band(q, convs) >= NEEDS[use]] or [LEVELS[-1]]
        best = min(figs.worst_alias(q, convs) for q in ok)
        close = [q for q in ok if figs.worst_alias(q, convs) <= best + 1.0]
        picks[use] = min(close, key=lambda q: cost(q, convs))
    return picks
