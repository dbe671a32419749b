"""What the loopback services and the room server share as background processes: each is
started in a session of its own, is ready once its state file stands, is told what to do on a
control port, and ends on SIGTERM, on the command that stops it, or once it has run or idled
too long."""
import json
import os
import signal
import socketserver
import subprocess
import sys
import threading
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


class _ControlHandler(socketserver.StreamRequestHandler):
    def handle(self):
        for line in self.rfile:
            try:
                reply = self.server.answer(json.loads(line))
            except Exception as e:  # a bad command is answered, never fatal
                reply = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
            self.wfile.write((json.dumps(reply) + "\n").encode())
            self.wfile.flush()
            if reply.get("quit"):
                return


class _ControlServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True


def serve_control(answer):
    """Serves a control port on a free loopback port, in a thread of its own: one JSON object a
    line in, the one that ANSWER gives for it a line out. A command that fails is answered with
    "ok" false and the error; a reply that holds "quit" ends its connection. Answers the server;
    its port is server.server_address[1]."""
    server = _ControlServer(("127.0.0.1", 0), _ControlHandler)
    server.answer = answer
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server
