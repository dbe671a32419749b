"""python3 -m loopback start|stop|serve --state-dir DIR [--settings-dir DIR] [--add-root CMD...]

start   makes the run's certificates, starts the services in the background, writes
        DIR/loopback_services.json and, in the settings folder, vavezur_services.json and a copy
        of the state; then runs the --add-root command with the CA's DER file (the Windows
        helper that trusts it in the Wine prefix) and returns.
stop    ends the services of DIR.
"""
import argparse
import json
import os
import secrets
import shutil
import signal
import subprocess
import sys
import threading

import service_process

from . import api, certs, control, messages, server, speech
from . import report_bodies  # noqa: F401 (its import adds the readers of the inner reports)

STATE = "loopback_services.json"
SETTINGS = "vavezur_services.json"


def serve(state_dir):
    folder = os.path.join(state_dir, "certs")
    os.makedirs(folder, exist_ok=True)
    ca_key, ca_pem, ca_der = certs.make_ca(folder, "run-ca")
    other_key, other_pem, _ = certs.make_ca(folder, "untrusted-ca")
    leaf = certs.make_leaf(folder, "localhost", ca_key, ca_pem, "localhost")
    wrong = certs.make_leaf(folder, "wrong-name", ca_key, ca_pem, "wrong.example")
    untrusted = certs.make_leaf(folder, "untrusted", other_key, other_pem, "localhost")
    generated = os.path.join(state_dir, "generated")
    os.makedirs(generated, exist_ok=True)
    messages.compile_protos(generated)

    sso_key = secrets.token_hex(16)
    log_key = secrets.token_hex(16)
    # The speech service: its plain variant on the API host, which the DEFAULT region's
    # configuration host names, and its S3-style variant on a host of its own ("AWS").
    store = speech.Store()
    plain_speech = speech.Speech(store, s3=False, host_port=None)
    s3_speech = speech.Speech(store, s3=True, host_port=None)
    services = {"api": api.Api(bytes.fromhex(sso_key), log_key),
                "untrusted": api.Plain("untrusted"), "wrong_name": api.Plain("wrong_name"),
                "aws_speech": speech.SpeechServer("aws_speech", s3_speech)}
    services["api"].speech = plain_speech
    ports = {}
    servers = []
    for name, (key, pem) in (("api", leaf), ("untrusted", untrusted), ("wrong_name", wrong),
                             ("aws_speech", leaf)):
        s, ports[name] = server.start(services[name], pem, key)
        servers.append(s)
    api_host = "localhost:%d" % ports["api"]
    aws_speech_host = "localhost:%d" % ports["aws_speech"]
    plain_speech.host_port = api_host
    s3_speech.host_port = aws_speech_host
    done = threading.Event()
    hub = control.Hub(services, done.set, store)
    control_server, control_port = control.start(hub)

    settings = {"hosts": {"default_api": api_host, "default_config": api_host,
                          "sg_access": api_host, "sg_config": api_host,
                          "sg_log_report": api_host, "s3_log_report": api_host,
                          "s3_log_report_test": api_host, "aws_api": api_host,
                          "aws_speech": aws_speech_host},
                "keys": {"sso": sso_key, "log": log_key}}
    state = {"pid": os.getpid(), "control_port": control_port, "ports": ports,
             "ca_pem": ca_pem, "ca_der": ca_der, "sso_key": sso_key, "log_key": log_key,
             "settings": settings}
    with open(os.path.join(state_dir, STATE + ".partial"), "w") as f:
        json.dump(state, f, indent=1)
    os.replace(os.path.join(state_dir, STATE + ".partial"), os.path.join(state_dir, STATE))

    service_process.run_until_done(done, hub.touched)
    for s in services.values():
        s.stop_stalls.set()
    for s in servers + [control_server]:
        s.shutdown()


def start(state_dir, settings_dirs, add_root):
    os.makedirs(state_dir, exist_ok=True)
    stop(state_dir)
    state_path = os.path.join(state_dir, STATE)
    if os.path.exists(state_path):
        os.remove(state_path)
    if service_process.start("loopback", state_dir, state_path, "services.log",
                             "the loopback services"):
        return 1
    with open(state_path) as f:
        state = json.load(f)
    for folder in settings_dirs:
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, SETTINGS), "w") as f:
            json.dump(state["settings"], f, indent=1)
        shutil.copy(state_path, os.path.join(folder, STATE))
    if add_root:
        subprocess.run(add_root + [state["ca_der"]], check=True, stdin=subprocess.DEVNULL)
    print("loopback services on %s (control %d)" % (state["ports"], state["control_port"]))
    return 0


def stop(state_dir, settings_dirs=()):
    # The copies go first: a test program run by hand afterwards finds no services.
    for folder in settings_dirs:
        copy = os.path.join(folder, STATE)
        if os.path.exists(copy):
            os.remove(copy)
    state_path = os.path.join(state_dir, STATE)
    if not os.path.exists(state_path):
        return 0
    with open(state_path) as f:
        pid = json.load(f)["pid"]
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    os.remove(state_path)
    return 0


def main(argv):
    parser = argparse.ArgumentParser(prog="loopback")
    parser.add_argument("command", choices=["start", "stop", "serve"])
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--settings-dir", action="append", default=[])
    parser.add_argument("--add-root", nargs=argparse.REMAINDER, default=[])
    args = parser.parse_args(argv)
    if args.command == "serve":
        serve(args.state_dir)
        return 0
    if args.command == "start":
        return start(args.state_dir, args.settings_dir, args.add_root)
    return stop(args.state_dir, args.settings_dir)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
