"""The HTTPS framework of the loopback services: threaded servers on free loopback ports, a log
of every request that arrives, and faults scripted on command (drop, delay, stall, a status,
a corrupted or cut-off body).

A request belongs to the log of the moment it began to arrive. Reading and describing one can
take seconds (a large gateway frame is deciphered in Python), so a request that a program sent
just before it ended may still be on its way when the next case resets the log: it is left
out of that case's log and takes none of its faults."""
import http.server
import socket
import socketserver
import ssl
import threading
import time

# A stalled request is held at most this long, so that nothing waits for ever.
MAX_STALL_S = 60


class Rules:
    """Faults waiting for the next requests of a service, first in first out."""

    def __init__(self):
        self.lock = threading.Lock()
        self.rules = []

    def add(self, rule):
        with self.lock:
            self.rules.append(dict(rule))

    def take(self, path, command=None):
        with self.lock:
            for i, rule in enumerate(self.rules):
                if "command" in rule and rule["command"] != command:
                    continue
                if path.startswith(rule.get("path", "")):
                    rule["count"] = rule.get("count", 1) - 1
                    if rule["count"] <= 0:
                        del self.rules[i]
                    return rule
        return {}

    def clear(self):
        with self.lock:
            self.rules = []


class Service:
    """What one server answers: a subclass maps (method, path, headers, body) to a reply."""

    def __init__(self, name):
        self.name = name
        self.rules = Rules()
        self.lock = threading.Lock()
        self.requests = []
        self.generation = 0  # under lock; a reset begins a new log
        self.stop_stalls = threading.Event()

    def begin(self):
        """The log that a request arriving now belongs to."""
        with self.lock:
            return self.generation

    def record(self, entry, generation):
        """Adds a request to the log it began in; nothing when that log was reset since."""
        with self.lock:
            if generation == self.generation:
                self.requests.append(entry)

    def recorded(self):
        with self.lock:
            return list(self.requests)

    def reset(self):
        self.rules.clear()
        with self.lock:
            self.requests = []
            self.generation += 1

    def command_of(self, request):
        """The service command a request carries, for rules that name one; None by default."""
        return None

    def answer(self, request):
        """(status, headers, body) for a request dict; the default serves 404."""
        return 404, {}, b"no such resource"


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "loopback"

    def log_message(self, fmt, *args):
        pass

    def _serve(self):
        service = self.server.service
        # Its request line and head have arrived: the request belongs to the log of now.
        generation = service.begin()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length and self.command != "HEAD" else b""
        request = {"method": self.command, "path": self.path, "version": self.request_version,
                   "headers": [[k, v] for k, v in self.headers.items()], "body": body}
        command = service.command_of(request)
        # A request of an earlier log takes no fault that was scripted for the present one.
        rule = service.rules.take(self.path, command) if service.begin() == generation else {}
        entry = dict(request, body=body.hex())
        try:
            status, headers, reply = service.answer(request)
        except Exception as e:  # a service's own fault is a 500 with its reason
            status, headers, reply = 500, {}, ("service fault: %s" % e).encode()
        entry.update(service.describe(request) if hasattr(service, "describe") else {})
        service.record(entry, generation)

        if rule.get("delay_ms"):
            time.sleep(rule["delay_ms"] / 1000.0)
        if rule.get("stall"):
            service.stop_stalls.wait(MAX_STALL_S)
            self.close_connection = True
            return
        if rule.get("drop"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        status = rule.get("status", status)
        if "body" in rule:
            reply = bytes.fromhex(rule["body"])
        if rule.get("corrupt") and reply:
            reply = bytes([reply[0] ^ 0xFF]) + reply[1:]
        announced = len(reply) + rule.get("announce_extra", 0)
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        if rule.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(rule.get("head_length", announced)
                                                   if self.command == "HEAD" else announced))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(reply)
        if rule.get("announce_extra"):
            self.close_connection = True

    do_GET = do_POST = do_HEAD = _serve


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False


def start(service, cert_pem, key_pem):
    """Serves the service over TLS on a free loopback port; answers (server, port)."""
    server = _Server(("127.0.0.1", 0), _Handler)
    server.service = service
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_pem, key_pem)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, server.server_address[1]
