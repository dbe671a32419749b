"""What the loopback services and the room server share as background processes: each is
started in a session of its own, is ready once its state file stands, and ends on SIGTERM, on
the command that stops it, or once it has run or idled too long."""
import os
import signal
import subprocess
import sys
import time

# A service ends by itself after this long, or after this long without a command.
MAX_LIFETIME_S = 40 * 60
MAX_IDLE_S = 15 * 60
START_DEADLINE_S = 60


def start(package, state_dir, state_path, log_name, what):
    """Starts `python3 -m PACKAGE serve --state-dir STATE_DIR`, its output in
    STATE_DIR/LOG_NAME, and waits for it to write STATE_PATH. Answers 0 once it has, else says
    that WHAT did not start and answers 1."""
    log = open(os.path.join(state_dir, log_name), "w")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(__file__)))
    process = subprocess.Popen([sys.executable, "-m", package, "serve", "--state-dir",
                                state_dir], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               env=env, start_new_session=True)
    deadline = time.monotonic() + START_DEADLINE_S
    while not os.path.exists(state_path):
        if process.poll() is not None or time.monotonic() > deadline:
            print("%s did not start; see %s/%s" % (what, state_dir, log_name))
            return 1
        time.sleep(0.05)
    return 0


def run_until_done(done, touched):
    """Returns once DONE is set (SIGTERM sets it too), or once the service has run for
    MAX_LIFETIME_S or MAX_IDLE_S have passed since TOUCHED was last set by a command."""
    signal.signal(signal.SIGTERM, lambda *a: done.set())
    started = last = time.monotonic()
    while not done.wait(5):
        if touched.is_set():
            touched.clear()
            last = time.monotonic()
        if time.monotonic() - started > MAX_LIFETIME_S or time.monotonic() - last > MAX_IDLE_S:
            break
