"""The API host of a region: the signalling gateway (SSO frames at "/"), the log collector
(the signed query at "/log?" and "/log_token?", uploads at "/upload/") and a small object store
(downloads at "/file/N", the S3-style form at "/s3/N")."""
import hashlib
import json
import re
import urllib.parse

from . import enter_room, log_archive, messages, server, sso


def _header(request, name):
    for k, v in request["headers"]:
        if k.lower() == name.lower():
            return v
    return None


def file_bytes(n):
    """The N bytes that the store serves for "/file/N": a counting pattern."""
    return bytes(i % 251 for i in range(n))


def parse_multipart(content_type, body):
    """[(name, filename, data)] of a multipart form body; raises ValueError when malformed."""
    match = re.search(r"boundary=(\S+)", content_type or "")
    if not match:
        raise ValueError("no boundary")
    delimiter = b"--" + match.group(1).encode()
    closing = b"\r\n" + delimiter + b"--\r\n"
    if not body.startswith(delimiter) or not body.endswith(closing):
        raise ValueError("body does not open and close with the boundary")
    parts = []
    for chunk in body[len(delimiter):-len(closing)].split(b"\r\n" + delimiter):
        if not chunk.startswith(b"\r\n") or b"\r\n\r\n" not in chunk:
            raise ValueError("malformed part")
        head, data = chunk[2:].split(b"\r\n\r\n", 1)
        disposition = head.split(b"\r\n")[0].decode()
        name = re.search(r' name="([^"]*)"', disposition)
        filename = re.search(r'filename="([^"]*)"', disposition)
        parts.append((name.group(1) if name else None, filename.group(1) if filename else None,
                      data))
    return parts


class Api(server.Service):
    def __init__(self, sso_key, log_key):
        super().__init__("api")
        self.sso_key = sso_key
        self.log_key = log_key
        self.replies = {}  # service command -> reply body (bytes)
        # What the application server answers to the enter-room command (enter_room.py).
        self.enter_answer = {"result": 0, "text": "", "key": "", "servers": []}
        # What the configuration service serves at "/fennel?": a profile document.
        self.fennel_reply = {"code": 0}
        self.log_reply = {"code": 0, "message": "", "data": {"interval": 0, "brinInfo": []}}
        self.speech = None  # the speech service of the regions whose configuration host this is

    def reset(self):
        super().reset()
        self.replies = {}
        self.enter_answer = {"result": 0, "text": "", "key": "", "servers": []}
        self.fennel_reply = {"code": 0}

    def command_of(self, request):
        path = request["path"]
        if path == "/" or path.startswith("/?"):
            try:
                return sso.read_request(request["body"], self.sso_key)["command"]
            except sso.FrameError:
                return None
        return None

    # What a test reads back about each request, besides its bytes.
    def describe(self, request):
        path = request["path"]
        if self.speech and self.speech.handles(path):
            return self.speech.describe(request)
        if path == "/" or path.startswith("/?"):
            return self._describe_frame(request)
        if path.startswith("/log?") or path.startswith("/log_token?"):
            return {"signature_ok": self._signature_ok(path)}
        if path.startswith("/upload/"):
            return self._describe_upload(request)
        return {}

    def answer(self, request):
        path = request["path"]
        if self.speech and self.speech.handles(path):
            return self.speech.answer(request)
        if path == "/" or path.startswith("/?"):
            frame = sso.read_request(request["body"], self.sso_key)
            body = self.replies.get(frame["command"])
            if body is None and frame["command"] == enter_room.COMMAND:
                enter_room.read_request(frame["body"])
                body = enter_room.write_reply(self.enter_answer)
            if body is None:
                body = b"ok:" + frame["command"].encode()
            return 200, {}, sso.write_reply(body, self.sso_key, frame["command"].encode())
        if path.startswith("/fennel?"):
            return 200, {"Content-Type": "application/json"}, json.dumps(self.fennel_reply).encode()
        if path.startswith("/log?") or path.startswith("/log_token?"):
            if not self._signature_ok(path):
                return 403, {}, b'{"code":1,"message":"bad sign"}'
            return 200, {"Content-Type": "application/json"}, json.dumps(self.log_reply).encode()
        if path.startswith("/upload/"):
            info = self._describe_upload(request)
            return (200, {}, b'{"code":0}') if info.get("upload_ok") else (400, {}, b"bad form")
        match = re.match(r"^/(file|s3)/(\d+)", path)
        if match:
            if match.group(1) == "s3" and _header(request, "x-amz-content-sha256") != \
                    "UNSIGNED-PAYLOAD":
                return 403, {}, b"unsigned"
            return 200, {}, file_bytes(int(match.group(2)))
        return 404, {}, b"no such resource"

    def _describe_frame(self, request):
        try:
            frame = sso.read_request(request["body"], self.sso_key)
        except sso.FrameError as e:
            return {"frame_error": str(e)}
        described = {"command": frame["command"], "app_id": frame["app_id"],
                     "identifier": frame["identifier"], "cookie": frame["cookie"],
                     "payload": frame["body"].hex()}
        if frame["command"] == enter_room.COMMAND:
            try:
                described["enter_room"] = enter_room.read_request(frame["body"])
            except enter_room.EnterRoomError as e:
                described["enter_room_error"] = str(e)
        if frame["command"] == "QualitySvc.Report":
            described["report"] = messages.describe_quality_report(frame["body"])
        return described

    def _signature_ok(self, path):
        """The query up to "&sign=" signed with the log key, its MD5 taken twice."""
        query = urllib.parse.urlsplit(path).query
        if "&sign=" not in query:
            return False
        signed, sign = query.rsplit("&sign=", 1)
        inner = hashlib.md5((signed + self.log_key).encode()).hexdigest()
        return hashlib.md5(inner.encode()).hexdigest() == sign

    def _describe_upload(self, request):
        try:
            parts = parse_multipart(_header(request, "Content-Type"), request["body"])
        except ValueError as e:
            return {"upload_ok": False, "upload_error": str(e)}
        fields = {name: data for name, filename, data in parts if filename is None}
        files = [(name, filename, data) for name, filename, data in parts if filename]
        ok = (len(files) == 1 and files[0][0] == "filecontent" and files[0][1] == "nop.silk" and
              fields.get("op") == b"upload" and fields.get("biz_attr") == b"" and
              fields.get("sha", b"").decode() == hashlib.sha1(files[0][2]).hexdigest())
        described = {"upload_ok": ok, "authorization": _header(request, "Authorization"),
                     "file": files[0][2].hex() if files else None}
        if files and files[0][2].startswith(b"PK"):
            described["archive"] = log_archive.describe(files[0][2])
        return described


class Plain(server.Service):
    """A server that only counts what reaches it (for certificates that must be refused)."""

    def answer(self, request):
        return 200, {}, b"reached"
