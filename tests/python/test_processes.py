"""Processes: functions and streams reach pool and DataLoader workers
pickled, under every start method; a child after fork() uses the package,
a Resampler that a parent's thread was converting at the fork included; and
the interpreter exits cleanly with a call in flight in a daemon thread."""

import concurrent.futures
import functools
import multiprocessing
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import velmodsp
from conftest import noise, under_address_sanitizer
from pipeline_data import Clips

METHODS = [m for m in ("fork", "spawn", "forkserver")
           if m in multiprocessing.get_all_start_methods()]


@pytest.mark.parametrize("method", METHODS)
def test_a_process_pool_maps_a_partial_of_resample(method):
    arrays = [noise(3000 + 100 * i, 1, np.float32, seed=i)[:, 0] for i in range(4)]
    job = functools.partial(velmodsp.resample, in_rate=48000, out_rate=16000)
    context = multiprocessing.get_context(method)
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as pool:
        results = list(pool.map(job, arrays))
    for got, x in zip(results, arrays):
        np.testing.assert_array_equal(got, job(x))


def test_a_dataloader_with_spawned_workers_gets_the_functions_and_the_stream():
    torch = pytest.importorskip("torch")
    data = Clips(6)
    loader = torch.utils.data.DataLoader(data, batch_size=None, num_workers=2,
                                         multiprocessing_context="spawn")
    items = list(loader)
    assert len(items) == len(data)
    for index, (short, streamed) in enumerate(items):
        want_short, want_streamed = data[index]
        np.testing.assert_array_equal(np.asarray(short), want_short)
        np.testing.assert_array_equal(np.asarray(streamed), want_streamed)


def run_script(source, *args, timeout=120):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(source), *map(str, args)],
                          capture_output=True, text=True, timeout=timeout)


# A daemon thread converting, 5 s of stereo at level 10 a call, so that it is
# inside the library when the main thread reaches the end of the script.
EXIT_SCRIPT = """
    import sys, threading, time
    import numpy as np
    import velmodsp
    kind = sys.argv[1]
    x = np.full((5 * 48000, 2), 0.25, np.float32)
    inside = threading.Event()

    def loop():
        s = velmodsp.Resampler(48000, 44100, 2, quality=10)
        while True:
            inside.set()
            if kind == "stream":
                s.process(x)
            else:
                velmodsp.resample(x, 48000, 44100, quality=10)

    threading.Thread(target=loop, daemon=True).start()
    inside.wait()
    time.sleep(0.02)
    print("exiting")
"""


@pytest.mark.parametrize("kind", ["stream", "one-shot"])
def test_the_interpreter_exits_cleanly_with_a_call_in_flight(kind):
    for _ in range(4):
        done = run_script(EXIT_SCRIPT, kind)
        assert (done.returncode, done.stdout, done.stderr) == (0, "exiting\n", "")


# The main thread forks while another thread is inside process() on a shared
# stream (it holds the stream's lock, the GIL released): with a switch
# interval of 1000 s, the main thread runs again only when that thread lets
# go of the GIL, which it does inside the conversion.
FORK_SCRIPT = """
    import os, sys, threading
    import numpy as np
    import velmodsp
    rng = np.random.default_rng(1)
    a, big, c = (0.3 * rng.standard_normal((n, 2)).astype(np.float32)
                 for n in (4800, 20 * 48000, 4800))
    s = velmodsp.Resampler(48000, 44100, 2, quality=10)
    s.process(a)
    sys.setswitchinterval(1000)
    started = threading.Event()

    def convert():
        started.set()
        s.process(big)

    t = threading.Thread(target=convert)
    t.start()
    started.wait()
    pid = os.fork()
    if pid == 0:
        # The child's stream goes on from where the journal left it: the
        # chunk in flight in the parent never happened here.
        fresh = velmodsp.Resampler(48000, 44100, 2, quality=10)
        fresh.process(a)
        ok = np.array_equal(s.process(c), fresh.process(c))
        ok = ok and s.frames_in == len(a) + len(c)
        one_shot = velmodsp.resample(c, 48000, 16000)
        ok = ok and one_shot.shape == (1600, 2)
        os._exit(0 if ok else 3)
    sys.setswitchinterval(0.005)
    t.join()
    # A child blocked on the inherited lock would never end: it is given
    # half a minute, then ended.
    for _ in range(3000):
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            print(os.waitstatus_to_exitcode(status))
            break
        threading.Event().wait(0.01)
    else:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        print("the child blocked")
"""


@pytest.mark.skipif(not hasattr(os, "fork"), reason="POSIX fork")
# The sanitizer's allocator takes no lock at fork(): a child forked while the
# converting thread is inside malloc inherits its lock taken and blocks on it
# at its first allocation, before any of the package's code runs.
@pytest.mark.skipif(under_address_sanitizer(),
                    reason="the sanitizer's allocator is not fork-safe while another thread "
                           "allocates")
def test_a_child_after_fork_uses_a_stream_another_thread_was_converting():
    done = run_script(FORK_SCRIPT, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "0\n", done.stderr
