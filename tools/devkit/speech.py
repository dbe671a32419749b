"""Synthetic speech for the checks that play a sentence into a microphone: one voice, read back
as samples at the rate a check measures at."""
import os
import shutil
import subprocess
import wave


def synthesise(text, path):
    """Writes TEXT, spoken by flite (espeak-ng where flite is missing), as the WAV file PATH."""
    if shutil.which("flite"):
        subprocess.run(["flite", "-t", text, "-o", path], check=True)
    else:
        subprocess.run(["espeak-ng", "-w", path, text], check=True)
    return path


def read_wav(path):
    """The samples of a 16-bit WAV file as floats, its channels averaged, and its rate."""
    import numpy as np  # only the checks that measure need numpy; ./dev demo does not
    with wave.open(path, "rb") as w:
        rate, channels = w.getframerate(), w.getnchannels()
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    return x.reshape(-1, channels).mean(axis=1), rate


def write_wav(path, x, rate):
    """Writes the samples X as a mono 16-bit WAV file at RATE, clipped to the 16-bit range."""
    import numpy as np
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.clip(x, -32768, 32767).astype("<i2").tobytes())
    return path


def spoken(text, work, rate, name="speech.wav"):
    """TEXT spoken into WORK/NAME, as samples at RATE, brought there by linear interpolation."""
    import numpy as np
    x, native = read_wav(synthesise(text, os.path.join(work, name)))
    return np.interp(np.arange(int(len(x) * rate / native)) * native / rate, np.arange(len(x)), x)
