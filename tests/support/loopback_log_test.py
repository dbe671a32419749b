"""Checks the request log of the loopback services (loopback/server.py) across a reset: a
request that began to arrive before the reset, and is still being read when it comes, lands
neither in the new log nor on a fault scripted after it; a request that arrives after the
reset does both. Run by ctest (support_loopback_log)."""
import http.client
import os
import ssl
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "services"))
from loopback import certs, server  # noqa: E402

LIMIT = 10.0  # seconds a test waits for what it expects


class Held(server.Service):
    """Answers 200, but holds each request to "/held" while it is being read until released."""

    def __init__(self):
        super().__init__("held")
        self.reading = threading.Event()
        self.release = threading.Event()

    def command_of(self, request):
        if request["path"] == "/held":
            self.reading.set()
            self.release.wait(LIMIT)
        return None

    def answer(self, request):
        return 200, {}, b"answered"


class RequestLogAcrossAReset(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        ca_key, ca_pem, _ = certs.make_ca(cls.folder.name, "ca")
        cls.key, cls.pem = certs.make_leaf(cls.folder.name, "leaf", ca_key, ca_pem, "localhost")
        cls.client_context = ssl.create_default_context(cafile=ca_pem)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def setUp(self):
        self.service = Held()
        self.server, self.port = server.start(self.service, self.pem, self.key)

    def tearDown(self):
        self.service.release.set()
        self.server.shutdown()
        self.server.server_close()

    def post(self, path, results):
        connection = http.client.HTTPSConnection("localhost", self.port, timeout=LIMIT,
                                                 context=self.client_context)
        try:
            connection.request("POST", path, body=b"bytes")
            results[path] = connection.getresponse().status
        finally:
            connection.close()

    def test_a_request_under_way_at_a_reset_belongs_to_neither_the_new_log_nor_its_faults(self):
        results = {}
        earlier = threading.Thread(target=self.post, args=("/held", results))
        earlier.start()
        self.assertTrue(self.service.reading.wait(LIMIT))

        self.service.reset()
        self.service.rules.add({"path": "/", "status": 503})
        self.service.release.set()
        earlier.join(LIMIT)
        self.post("/later", results)

        self.assertEqual(results, {"/held": 200, "/later": 503})
        self.assertEqual([r["path"] for r in self.service.recorded()], ["/later"])


if __name__ == "__main__":
    unittest.main()
