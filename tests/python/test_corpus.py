"""The corpus conversion on a two-worker local Dask cluster, against
velmo-resample file by file."""

import os
import re
import subprocess
import sys

import numpy as np
import pytest
import soundfile as sf

from conftest import noise

distributed = pytest.importorskip("distributed")
import dask  # noqa: E402  (installed with distributed)

from velmodsp.corpus import convert_corpus, plan  # noqa: E402

RATE, QUALITY = 16000, 6
# (relative path, rate, channels, subtype)
FILES = [
    ("a.wav", 44100, 2, "PCM_16"),
    ("sub/b.flac", 48000, 1, "PCM_24"),
    ("sub/deeper/c.wav", 32000, 2, "FLOAT"),
    ("d.aiff", 22050, 1, "PCM_16"),
    ("e.wav", 8000, 3, "PCM_32"),
]


@pytest.fixture(scope="module")
def client():
    # Dask gives up on a worker that takes 30 s to connect or answer; a
    # loaded machine may take that long to start two interpreters, and only
    # a hung cluster should fail, which ctest's time limit catches.
    patient = {"distributed.comm.timeouts.connect": "3600s",
               "distributed.comm.timeouts.tcp": "3600s"}
    with dask.config.set(patient):
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                           dashboard_address=None, scheduler_port=0)
        with distributed.Client(cluster) as c:
            yield c
        cluster.close()


@pytest.fixture
def corpus(tmp_path):
    src = tmp_path / "in"
    for i, (name, rate, channels, subtype) in enumerate(FILES):
        path = src / name
        path.parent.mkdir(parents=True, exist_ok=True)
        sf.write(path, noise(rate + 777 * i, channels, np.float64, seed=i, level=0.4), rate,
                 subtype=subtype)
    (src / "sub" / "corrupt.wav").write_bytes(b"RIFF\x10\x00\x00\x00WAVEjunkjunkjunk")
    return src


def same_as_converter(tool, tmp_path, src, out, clipped=None):
    """The output equals the converter's, and so does the clipped count."""
    ref = tmp_path / ("ref-" + os.path.basename(out))
    summary = subprocess.run([tool, "-q", str(QUALITY), "-r", str(RATE), str(src), str(ref)],
                             check=True, capture_output=True, text=True, timeout=120).stderr
    if clipped is not None:
        found = re.search(r"(\d+) samples? clipped", summary)
        assert clipped == (int(found.group(1)) if found else 0), summary
    a, b = sf.info(str(out)), sf.info(str(ref))
    assert (a.format, a.subtype, a.samplerate, a.channels, a.frames) == \
        (b.format, b.subtype, b.samplerate, b.channels, b.frames)
    np.testing.assert_array_equal(sf.read(str(out), dtype="float64")[0],
                                  sf.read(str(ref), dtype="float64")[0])
    os.unlink(ref)


def test_directory_corpus(client, corpus, tmp_path, tool):
    out = tmp_path / "out"
    (out).mkdir()
    (out / "d.aiff").write_bytes(b"an earlier output")  # kept: skipped
    report = convert_corpus(str(corpus), RATE, str(out), quality=QUALITY, client=client)

    assert [os.path.basename(p) for p, _ in report.failed] == ["corrupt.wav"]
    assert report.failed[0][1]  # with its reason
    assert report.skipped == [str(out / "d.aiff")]
    assert sorted(report.converted) == sorted(str(out / n) for n, *_ in FILES if n != "d.aiff")
    clipped = {r.input: r.clipped for r in report.results}
    for name, *_ in FILES:
        if name != "d.aiff":
            same_as_converter(tool, tmp_path, corpus / name, out / name,
                              clipped[str(corpus / name)])
    assert report.clipped == sum(clipped.values()) > 0
    assert report.summary().endswith(f", {report.clipped} samples clipped")
    assert (out / "d.aiff").read_bytes() == b"an earlier output"
    leftovers = [f for _, _, files in os.walk(out) for f in files if f.startswith(".")]
    assert leftovers == [] and not (out / "sub" / "corrupt.wav").exists()

    # A second run finishes only what is missing: here, nothing.
    again = convert_corpus(str(corpus), RATE, str(out), quality=QUALITY, client=client)
    assert again.converted == [] and len(again.skipped) == len(FILES)
    assert len(again.failed) == 1


def test_manifest_corpus(client, corpus, tmp_path, tool):
    manifest = tmp_path / "list.csv"
    manifest.write_text("input,output\nin/a.wav,m/a.flac\nin/sub/b.flac,m/b.wav\n"
                        "in/missing.wav,m/missing.wav\n")
    report = convert_corpus(str(manifest), RATE, quality=QUALITY, client=client)
    assert sorted(report.converted) == [str(tmp_path / "m/a.flac"), str(tmp_path / "m/b.wav")]
    assert [os.path.basename(p) for p, _ in report.failed] == ["missing.wav"]
    # Another container from the output's name, as the converter chooses it.
    same_as_converter(tool, tmp_path, corpus / "a.wav", tmp_path / "m/a.flac")
    same_as_converter(tool, tmp_path, corpus / "sub/b.flac", tmp_path / "m/b.wav")


def test_two_inputs_for_one_output_are_refused_before_writing(tmp_path):
    manifest = tmp_path / "list.csv"
    manifest.write_text("x.wav,out.wav\ny.wav,out.wav\n")
    with pytest.raises(ValueError, match="both be written"):
        plan(str(manifest))


# A user's script, with and without the guard; the corpus is empty, so the
# guarded script only shows that the check lets it through.
SCRIPT = """
import sys
from velmodsp.corpus import convert_corpus, _refuse_unguarded_start

def check():
    _refuse_unguarded_start()
    print("started")

{body}
"""


@pytest.mark.parametrize("body,starts", [
    ("convert_corpus(sys.argv[1], 16000, sys.argv[2])", False),
    ("def run():\n    convert_corpus(sys.argv[1], 16000, sys.argv[2])\n\nrun()", False),
    ('if __name__ == "__main__":\n    check()', True),
    ('if "__main__" == __name__:\n    def go():\n        check()\n    go()', True),
])
def test_a_script_without_the_main_guard_stops_at_once_and_shows_it(tmp_path, body, starts):
    script = tmp_path / "convert.py"
    script.write_text(SCRIPT.format(body=body))
    (tmp_path / "in").mkdir()
    done = subprocess.run([sys.executable, str(script), str(tmp_path / "in"),
                           str(tmp_path / "out")], capture_output=True, text=True, timeout=120)
    if starts:
        assert (done.returncode, done.stdout) == (0, "started\n"), done.stderr
    else:
        assert done.returncode == 1
        assert 'if __name__ == "__main__":' in done.stderr
        assert "of convert.py" in done.stderr
