"""Converting a whole corpus of audio files, across a Dask cluster.

    from velmodsp.corpus import convert_corpus
    report = convert_corpus("recordings/", 16000, "recordings-16k/",
                            client="tcp://scheduler:8786")
    for path, reason in report.failed:
        print(path, reason)

The corpus is a directory (walked recursively; the output tree mirrors it,
each file keeping its base name and container) or a CSV manifest of
``input,output`` rows (relative paths are taken from the manifest's folder).
Each file is one task: it streams through :class:`velmodsp.Resampler` in
blocks, so a worker holds a few hundred kilobytes whatever the file's
length, and the report counts its clipped samples as the converter does.  The rules are those of ``velmo-resample``, whose output each file
equals sample for sample and in format:

- an existing output is skipped (and counted) unless ``force=True``, so a
  second run after an interruption finishes only what is missing;
- an output is written to a temporary file beside it and renamed into place
  when complete: a failed or interrupted file leaves nothing behind; it gets
  the mode the umask gives, as any new file does;
- an input with no frames gives an empty file of the format, finished so
  that it reads back, or fails where the format cannot be empty (Ogg Opus);
- a file that cannot be read or converted is reported with its reason and
  the others go on; the report lists the failures at the end;
- two inputs that map to the same output are an error before anything is
  written.

Reading and writing go through python3-soundfile (libsndfile), the cluster
through python3-distributed.  Workers need velmodsp installed and the same
paths in view (a shared file system).
"""

from __future__ import annotations

import ast
import csv
import os
import secrets
import sys
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Iterable, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import Resampler

if TYPE_CHECKING:
    import distributed

#: The quality of velmo-resample's default, so that a corpus converted
#: without options equals the converter's output.
DEFAULT_QUALITY = 8

# Containers by file extension, as velmo-resample names them.
_CONTAINERS = {
    "wav": "WAV", "wave": "WAV", "aif": "AIFF", "aiff": "AIFF", "aifc": "AIFF", "au": "AU",
    "snd": "AU", "flac": "FLAC", "ogg": "OGG", "oga": "OGG", "opus": "OGG", "caf": "CAF",
    "w64": "W64", "rf64": "RF64", "mp3": "MPEG",
}
_WAV_FAMILY = {"WAV", "WAVEX", "RF64"}

# Encodings that decode to at most 16 bits: read as 16-bit words, exactly.
_SIXTEEN_BIT = {
    "PCM_S8", "PCM_U8", "PCM_16", "ULAW", "ALAW", "IMA_ADPCM", "MS_ADPCM", "GSM610",
    "VOX_ADPCM", "NMS_ADPCM_16", "NMS_ADPCM_24", "NMS_ADPCM_32", "G721_32", "G723_24",
    "G723_40", "DWVW_12", "DWVW_16", "DPCM_8", "DPCM_16", "ALAC_16",
}
# Encodings written from floats at full scale +-1.0; all others take words.
_FLOAT_OUT = {"FLOAT", "DOUBLE", "VORBIS", "OPUS", "MPEG_LAYER_I", "MPEG_LAYER_II",
              "MPEG_LAYER_III"}


def _block_frames(channels: int) -> int:
    """Frames per read: a block of 16384 samples of all the channels, as the
    stream's own working block."""
    return max(1, 16384 // channels)


@dataclass
class FileResult:
    """What became of one file: ``status`` is "converted", "skipped" or
    "failed" (with ``reason``)."""

    input: str
    output: str
    status: str
    reason: str = ""
    frames_in: int = 0
    frames_out: int = 0
    #: Samples clipped: input beyond full scale, output at full scale.
    clipped: int = 0


@dataclass
class CorpusReport:
    """The outcome of a corpus conversion."""

    converted: List[str] = field(default_factory=list)
    skipped: List[str] = field(default_factory=list)
    #: (input path, reason) of every file that failed.
    failed: List[Tuple[str, str]] = field(default_factory=list)
    results: List[FileResult] = field(default_factory=list)

    def add(self, result: FileResult) -> None:
        """Counts one file's result."""
        self.results.append(result)
        if result.status == "converted":
            self.converted.append(result.output)
        elif result.status == "skipped":
            self.skipped.append(result.output)
        else:
            self.failed.append((result.input, result.reason))

    @property
    def ok(self) -> bool:
        """True when no file failed."""
        return not self.failed

    @property
    def clipped(self) -> int:
        """Samples clipped in the converted files."""
        return sum(r.clipped for r in self.results if r.status == "converted")

    def summary(self) -> str:
        """One line: the files converted, skipped and failed, and the samples
        clipped when any were."""
        line = (f"{len(self.converted)} converted, {len(self.skipped)} skipped, "
                f"{len(self.failed)} failed")
        clipped = self.clipped
        if clipped:
            line += f", {clipped} sample{'' if clipped == 1 else 's'} clipped"
        return line


# --- the plan ---------------------------------------------------------------


def _extension(path: str) -> str:
    base = os.path.basename(path)
    dot = base.rfind(".")
    return base[dot + 1:].lower() if dot > 0 else ""


def _walk(directory: str) -> Iterable[str]:
    for folder, subfolders, files in os.walk(directory):
        subfolders.sort()
        for name in sorted(files):
            if not name.startswith(".") and _extension(name) in _CONTAINERS:
                yield os.path.join(folder, name)


def _read_manifest(path: str) -> List[Tuple[str, str]]:
    base = os.path.dirname(os.path.abspath(path))
    pairs = []
    with open(path, newline="") as f:
        for number, row in enumerate(csv.reader(f), start=1):
            if not row or all(not cell.strip() for cell in row):
                continue
            if number == 1 and [c.strip().lower() for c in row] == ["input", "output"]:
                continue
            if len(row) != 2:
                raise ValueError(f"{path}:{number}: expected input,output, got {row!r}")
            pairs.append(tuple(os.path.join(base, cell.strip()) for cell in row))
    return pairs


def plan(source: str, out_dir: Optional[str] = None) -> List[Tuple[str, str]]:
    """The (input, output) pairs of a corpus: a directory walked
    recursively with its tree mirrored under ``out_dir``, or a CSV manifest
    (``out_dir`` unused).  Raises ValueError when two inputs map to one
    output."""
    if os.path.isdir(source):
        if out_dir is None:
            raise ValueError("a directory corpus needs out_dir")
        pairs = [(p, os.path.join(out_dir, os.path.relpath(p, source))) for p in _walk(source)]
    else:
        pairs = _read_manifest(source)
    seen = {}
    for src, dst in pairs:
        key = os.path.abspath(dst)
        if key in seen:
            raise ValueError(f"{seen[key]} and {src} would both be written to {dst}")
        seen[key] = src
    return pairs


# --- one file ---------------------------------------------------------------


def _output_format(sf, info, output: str, rate: int, sixteen_bit: bool):
    """(container, subtype, endian) of the output, chosen as velmo-resample
    chooses them: the input's, unless the output's extension names another
    container; then the input's encoding if that container holds it, else
    the nearest one it does."""
    major = info.format
    ext = _extension(output)
    named = _CONTAINERS.get(ext)
    if named and named != major and not (named in _WAV_FAMILY and major in _WAV_FAMILY):
        major = named
    subtype = info.subtype
    endian = info.endian if major == info.format else "FILE"
    if ext == "opus" and major == "OGG":
        subtype = "OPUS"
    elif not sf.check_format(major, subtype, endian):
        wide = "PCM_16" if sixteen_bit else "PCM_24"
        for candidate in (wide, "PCM_16", "FLOAT", "VORBIS", "MPEG_LAYER_III"):
            if sf.check_format(major, candidate, endian):
                subtype = candidate
                break
    if not sf.check_format(major, subtype, endian):
        raise ValueError(f"the {major} container cannot hold {subtype} samples")
    return major, subtype, endian


def convert_file(input: str, output: str, rate: int, quality: int = DEFAULT_QUALITY,
                 force: bool = False) -> FileResult:
    """Converts one file to ``rate`` Hz, streaming it in blocks; never
    raises for a bad file: the result says what happened."""
    import soundfile as sf

    if os.path.lexists(output) and not force:
        return FileResult(input, output, "skipped", "the output exists")
    temp = None
    try:
        # libsndfile says only "System error" for a file it cannot open.
        with open(input, "rb"):
            pass
        with sf.SoundFile(input) as src:
            if os.path.exists(output) and os.path.samefile(input, output):
                raise ValueError("input and output are the same file")
            sixteen_bit = src.subtype in _SIXTEEN_BIT
            container, subtype, endian = _output_format(sf, src, output, rate, sixteen_bit)
            words_out = subtype not in _FLOAT_OUT
            dtype = np.int16 if sixteen_bit else np.float32
            stream = Resampler(src.samplerate, rate, src.channels, quality=quality,
                               dtype=dtype)
            os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
            temp = _new_temp_file(output)
            settings = (rate, src.channels, subtype, endian, container)
            with sf.SoundFile(temp, "w", *settings) as dst:
                block = _block_frames(src.channels)
                while True:
                    chunk = src.read(block, dtype=dtype, always_2d=True)
                    last = len(chunk) < block
                    out = stream.process(chunk, last=last)
                    _write(dst, out, words_out)
                    if last:
                        break
            if stream.frames_out == 0 and container != "RAW":
                _finish_empty(sf, temp, settings)
        os.replace(temp, output)
        temp = None
        return FileResult(input, output, "converted", frames_in=stream.frames_in,
                          frames_out=stream.frames_out, clipped=stream.clipped)
    except Exception as e:  # one line per file, and the others go on
        return FileResult(input, output, "failed", _reason(e))
    finally:
        if temp is not None:
            try:
                os.unlink(temp)
            except OSError:
                pass


def _new_temp_file(output: str) -> str:
    """A new, empty temporary file beside ``output``, named as velmo-resample
    names its own (``.NAME.EXT.velmo-XXXXXX``).  It is created with mode 0666
    less the umask, as any new file: mkstemp()'s 0600 would keep the output
    from the other users of a cluster."""
    folder = os.path.dirname(output) or "."
    prefix = "." + os.path.basename(output) + ".velmo-"
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    for _ in range(100):
        name = os.path.join(folder, prefix + "".join(secrets.choice(letters) for _ in range(6)))
        try:
            fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
        except FileExistsError:
            continue
        os.close(fd)
        return name
    raise FileExistsError(f"no free temporary name beside {output}")


def _reads_back(sf, path: str) -> Optional[str]:
    """None when libsndfile reads ``path`` as velmo-resample reads an input
    (by its descriptor: by name it would take the extension for the format),
    else its reason."""
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        # A copy for libsndfile, which closes what it was given when it fails.
        with sf.SoundFile(os.dup(fd)):
            return None
    except (RuntimeError, OSError) as e:
        return getattr(e, "error_string", None) or str(e)
    finally:
        os.close(fd)


def _header_now(sf, dst) -> None:
    # soundfile has no call for SFC_UPDATE_HEADER_NOW: libsndfile's command
    # on soundfile's own handle.
    sf._snd.sf_command(dst._file, 0x1060, sf._ffi.NULL, 0)


def _finish_empty(sf, path: str, settings) -> None:
    """An output of no frames, finished as velmo-resample finishes one: each
    way in turn, the file written anew for each, until it reads back.  Some
    encoders write their header with the first frames, and for none only when
    told to (FLAC's and MPEG's to update the header now, Vorbis's to sync,
    which would break MPEG's); a format that reads back no way is refused."""
    reason = _reads_back(sf, path)
    for finish in (_header_now, lambda sf, dst: dst.flush()):
        if reason is None:
            return
        with sf.SoundFile(path, "w", *settings) as dst:
            finish(sf, dst)
        reason = _reads_back(sf, path)
    if reason is not None:
        raise ValueError(f"the input holds no audio, and an empty {settings[4]} file does not "
                         f"read back ({reason}); choose a container that can be empty, such as "
                         "WAV or FLAC")


def _write(dst, out, words_out: bool) -> None:
    if len(out) == 0:
        return
    if out.dtype == np.int16:
        dst.write(out if words_out else out.astype(np.float32) / np.float32(32768))
    elif words_out:
        # Float output is word / 32768: back to the exact words.
        dst.write((out * np.float32(32768)).astype(np.int16))
    else:
        dst.write(out)


def _reason(e: Exception) -> str:
    if isinstance(e, OSError) and e.strerror:
        return e.strerror + (f": {e.filename}" if e.filename else "")
    text = str(e).strip() or type(e).__name__
    return " ".join(text.split())


# --- the cluster --------------------------------------------------------------


def convert_corpus(source: str, rate: int, out_dir: Optional[str] = None, *,
                   quality: int = DEFAULT_QUALITY, force: bool = False,
                   client: Union[None, str, "distributed.Client"] = None) -> CorpusReport:
    """Converts every file of the corpus ``source`` (a directory or a CSV
    manifest, see :func:`plan`) to ``rate`` Hz at ``quality``, one Dask task
    per file, and returns the report; failures are listed in it, not raised.

    ``client`` is a ``distributed.Client``, a scheduler address such as
    ``"tcp://scheduler:8786"``, or None for a local cluster on this
    machine's cores."""
    from distributed import Client, as_completed

    pairs = plan(source, out_dir)
    own = not isinstance(client, Client)
    if client is None:
        _refuse_unguarded_start()
    dask = (Client(client) if isinstance(client, str) else Client()) if own else client
    report = CorpusReport()
    try:
        futures = {dask.submit(convert_file, src, dst, rate, quality, force, pure=False):
                   (src, dst) for src, dst in pairs}
        for future in as_completed(futures):
            src, dst = futures[future]
            try:
                report.add(future.result())
            except Exception as e:  # the worker itself was lost
                report.add(FileResult(src, dst, "failed", _reason(e)))
    finally:
        if own:
            dask.close()
    order = {src: i for i, (src, _) in enumerate(pairs)}
    report.results.sort(key=lambda r: order[r.input])
    return report


def _main_line() -> Optional[Tuple[str, int]]:
    """The file and line of the main script's top-level statement that led
    to this call, if the call comes from one."""
    main = sys.modules.get("__main__")
    if main is None:
        return None
    frame = sys._getframe(1)
    line = None
    while frame is not None:
        if frame.f_globals is vars(main) and frame.f_code.co_name == "<module>":
            line = frame.f_lineno
        frame = frame.f_back
    path = getattr(main, "__file__", None)
    return (path, line) if path and line else None


def _is_main_guard(node: ast.stmt) -> bool:
    """Whether `node` is ``if __name__ == "__main__":``."""
    if not isinstance(node, ast.If) or not isinstance(node.test, ast.Compare):
        return False
    sides = [node.test.left, *node.test.comparators]
    names = {s.id for s in sides if isinstance(s, ast.Name)}
    texts = {s.value for s in sides if isinstance(s, ast.Constant)}
    return names == {"__name__"} and texts == {"__main__"}


def _refuse_unguarded_start() -> None:
    """A local cluster's workers are new processes that import the main
    script again (Dask starts them with spawn).  A script that calls
    convert_corpus() outside ``if __name__ == "__main__":`` would have each
    worker start a cluster of its own, and the first would wait for minutes:
    such a call stops at once, with the guard to add."""
    import multiprocessing

    method = _dask_config("distributed.worker.multiprocessing-method", "spawn")
    if method not in ("spawn", "forkserver"):
        return
    if getattr(multiprocessing.current_process(), "_inheriting", False):
        where = None  # a worker importing an unguarded script: say so too
    else:
        where = _main_line()
        if where is None:
            return
        try:
            with open(where[0]) as f:
                tree = ast.parse(f.read())
        except (OSError, SyntaxError, ValueError):
            return
        for node in tree.body:
            if node.lineno <= where[1] <= (node.end_lineno or node.lineno):
                if _is_main_guard(node):
                    return
                break
    place = f" (line {where[1]} of {os.path.basename(where[0])})" if where else ""
    raise RuntimeError(
        "convert_corpus() starts a local Dask cluster, whose worker processes import the "
        f"main script again; this script calls convert_corpus() when it is imported{place}, "
        "so every worker would start a cluster of its own.  Put the call under the guard:\n\n"
        "    if __name__ == \"__main__\":\n"
        "        report = convert_corpus(...)\n\n"
        "or pass client= a running cluster's Client or scheduler address.")


def _dask_config(key: str, default: str) -> str:
    """A Dask setting, as the cluster would read it."""
    import dask

    return str(dask.config.get(key, default))


def main(argv: Optional[Sequence[str]] = None) -> int:
    """python3 -m velmodsp.corpus SOURCE RATE [OUT_DIR] [--scheduler ADDR]
    [-q Q] [--force]: converts and prints a line per failure and a summary;
    exit code 1 if any file failed."""
    import argparse

    ap = argparse.ArgumentParser(prog="python3 -m velmodsp.corpus",
                                 description="Convert a corpus across a Dask cluster.")
    ap.add_argument("source", help="a directory or a CSV manifest of input,output")
    ap.add_argument("rate", type=int, help="output rate in Hz")
    ap.add_argument("out_dir", nargs="?", help="output directory (directory corpus)")
    ap.add_argument("--scheduler", help="scheduler address (default: a local cluster)")
    ap.add_argument("-q", "--quality", type=int, default=DEFAULT_QUALITY)
    ap.add_argument("--force", action="store_true", help="overwrite existing outputs")
    args = ap.parse_args(argv)
    report = convert_corpus(args.source, args.rate, args.out_dir, quality=args.quality,
                            force=args.force, client=args.scheduler)
    for path, reason in report.failed:
        print(f"{path}: {reason}")
    print(report.summary())
    return 0 if report.ok else 1


if __name__ == "__main__":
    raise SystemExit(main())
