"""Ctrl-C during a long one-shot call: Python's handler runs between blocks
of the conversion, so KeyboardInterrupt ends the call within one, not after
minutes of audio.  The signal is sent once the call is known to be inside
the conversion: by a thread that can only run once the call has released
the GIL, and that holds it until the signal is sent."""

import os
import signal
import sys
import threading

import numpy as np
import pytest

import velmodsp

pytestmark = pytest.mark.skipif(not hasattr(signal, "pthread_kill"), reason="POSIX signals")

# 8 channels of 20 s at 44.1 kHz to 48 kHz, level 10: dozens of blocks.
FRAMES, CHANNELS = 20 * 44100, 8


def interrupted_inside(call):
    """Runs `call` with SIGINT sent from a thread as soon as the call lets
    go of the GIL; returns what the call returned or raised."""
    go = threading.Event()

    def sender():
        go.wait()
        os.kill(os.getpid(), signal.SIGINT)

    before = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)  # the sender runs only when the call releases the GIL
    t = threading.Thread(target=sender)
    try:
        t.start()
        go.set()
        try:
            return call()
        finally:
            t.join()
    finally:
        sys.setswitchinterval(before)


def signal_input():
    rng = np.random.default_rng(5)
    return (0.3 * rng.standard_normal((FRAMES, CHANNELS))).astype(np.float32)


def test_ctrl_c_raises_keyboard_interrupt_from_inside_the_call():
    x = signal_input()
    with pytest.raises(KeyboardInterrupt):
        interrupted_inside(lambda: velmodsp.resample(x, 44100, 48000, quality=10))
    # The interpreter and the module go on as before.
    np.testing.assert_array_equal(velmodsp.resample(x[:1000], 44100, 48000),
                                  velmodsp.resample(x[:1000].copy(), 44100, 48000))


def test_the_handler_runs_between_blocks_not_at_the_end():
    # A handler that silences the input: the blocks after it convert zeros,
    # so the output ends in silence only if the handler ran inside the call.
    x = signal_input()
    ran = []

    def silence(signum, frame):
        ran.append(signum)
        x[:] = 0

    previous = signal.signal(signal.SIGINT, silence)
    try:
        # On one thread: the handler runs between the blocks of the calling
        # thread, which converts every channel then.
        y = interrupted_inside(lambda: velmodsp.resample(x, 44100, 48000, quality=10,
                                                         threads=1))
    finally:
        signal.signal(signal.SIGINT, previous)
    assert ran == [signal.SIGINT]
    assert np.any(y[:1000] != 0)          # the first block: the signal as it was
    assert np.all(y[len(y) // 2:] == 0)   # long before the end: silence
