"""The speech service and its storage, in both variants: tokens for uploads and downloads, the
storage's multipart upload and its downloads (with the token as Authorization, or in the
S3-style signed form), speech to text of a stored file, and streaming recognition, whose
pieces are put together into a stored file. The recognised text is scripted on command.

Paths (under the configuration host of a region):
  POST /v4/speech_http_svc/get_voice_upload_url?...       {"voice_filename": name}
  POST /store/upload/NAME                                  multipart, Authorization: token
  POST /v4/speech_http_svc/get_voice_download_token?...    {"voice_url": file id}
  HEAD, GET /store/file/ID                                 Authorization: token
  GET /store/s3/ID                                         Authorization: signature, x-amz-*
  POST /v4/speech_http_svc/convert_voice_to_text?...       {"voice_url": file id, ...}
  POST /v4/speech_http_svc/convert_voice_to_text_stream?...&seq=N&end=0|1   audio bytes
"""
import hashlib
import json
import re
import secrets
import threading
import urllib.parse

from . import server

MAGIC = b"#!SILK_V3"
SPEECH_PATH = "/v4/speech_http_svc/"
# How long the final piece of a stream waits for pieces that it overtook.
PIECE_WAIT_S = 20


def _header(request, name):
    for k, v in request["headers"]:
        if k.lower() == name.lower():
            return v
    return None


def count_records(data):
    """The records of a voice file up to the first that does not fit, and whether all fit."""
    offset, records = len(MAGIC), 0
    while offset + 2 <= len(data):
        length = int.from_bytes(data[offset:offset + 2], "little", signed=True)
        if length < 1 or offset + 2 + length > len(data):
            return records, False
        records += 1
        offset += 2 + length
    return records, offset == len(data)


class Store:
    """The files and tokens that both variants share."""

    def __init__(self):
        self.lock = threading.Lock()
        self.arrived = threading.Condition(self.lock)  # a streaming piece came in
        self.files = {}          # file id -> bytes
        self.upload_tokens = {}  # name -> token
        self.download_tokens = {}  # file id -> token
        self.streams = {}        # voice file name -> {seq: bytes}
        self.texts = {"text": "hello from the loopback speech service", "partial": "hello"}

    def reset(self):
        with self.lock:
            self.files.clear()
            self.upload_tokens.clear()
            self.download_tokens.clear()
            self.streams.clear()
            self.texts = {"text": "hello from the loopback speech service", "partial": "hello"}


class Speech:
    """One variant of the service on one server; `s3` chooses the S3-style downloads."""

    def __init__(self, store, s3, host_port):
        self.store = store
        self.s3 = s3
        self.host_port = host_port  # "localhost:PORT", filled in once the server listens

    def handles(self, path):
        return path.startswith(SPEECH_PATH) or path.startswith("/store/")

    def describe(self, request):
        path = request["path"]
        split = urllib.parse.urlsplit(path)
        described = {"speech_command": split.path[len(SPEECH_PATH):]
                     if split.path.startswith(SPEECH_PATH) else split.path,
                     "query": split.query}
        if "convert_voice_to_text_stream" in split.path:
            described["magic"] = request["body"][:len(MAGIC)] == MAGIC
        elif split.path.startswith(SPEECH_PATH):
            try:
                described["json"] = json.loads(request["body"].decode())
            except ValueError:
                described["json"] = None
        return described

    def answer(self, request):
        split = urllib.parse.urlsplit(request["path"])
        query = dict(urllib.parse.parse_qsl(split.query, keep_blank_values=True))
        path = split.path
        if path.startswith(SPEECH_PATH):
            command = path[len(SPEECH_PATH):]
            if command == "convert_voice_to_text_stream":
                return self._stream(query, request["body"])
            try:
                body = json.loads(request["body"].decode())
            except ValueError:
                return 400, {}, b"not json"
            handler = {"get_voice_upload_url": self._upload_token,
                       "get_voice_download_token": self._download_token,
                       "convert_voice_to_text": self._to_text}.get(command)
            if handler is None:
                return 404, {}, b"no such command"
            return 200, {"Content-Type": "application/json"}, json.dumps(handler(body)).encode()
        match = re.match(r"^/store/(upload|file|s3)/([^/?]+)$", path)
        if not match:
            return 404, {}, b"no such resource"
        kind, name = match.group(1), urllib.parse.unquote(match.group(2))
        if kind == "upload":
            return self._store_upload(request, name)
        return self._store_download(request, kind, name)

    def _upload_token(self, body):
        name = body.get("voice_filename", "")
        if not name:
            return {"ErrorCode": 10002, "ErrorInfo": "no voice_filename"}
        token = "up-" + secrets.token_hex(8)
        with self.store.lock:
            self.store.upload_tokens[name] = token
        return {"ErrorCode": 0, "upload_token": token,
                "upload_url": "https://%s/store/upload/%s" % (self.host_port,
                                                              urllib.parse.quote(name))}

    def _store_upload(self, request, name):
        from .api import parse_multipart
        with self.store.lock:
            token = self.store.upload_tokens.pop(name, None)
        if token is None or _header(request, "Authorization") != token:
            return 403, {}, json.dumps({"code": 403, "message": "bad token"}).encode()
        try:
            parts = parse_multipart(_header(request, "Content-Type"), request["body"])
        except ValueError as e:
            return 400, {}, json.dumps({"code": 400, "message": str(e)}).encode()
        files = [data for field, filename, data in parts if filename == "nop.silk"]
        fields = {field: data for field, filename, data in parts if filename is None}
        if len(files) != 1 or fields.get("sha", b"").decode() != hashlib.sha1(files[0]).hexdigest():
            return 400, {}, json.dumps({"code": 400, "message": "bad form"}).encode()
        file_id = "vm_" + name
        with self.store.lock:
            self.store.files[file_id] = files[0]
        return 200, {}, json.dumps({"code": 0, "data": {"source_url": file_id}}).encode()

    def _download_token(self, body):
        file_id = body.get("voice_url", "")
        with self.store.lock:
            known = file_id in self.store.files
            token = "down-" + secrets.token_hex(8)
            if known:
                self.store.download_tokens[file_id] = token
        if not known:
            return {"ErrorCode": 10003, "ErrorInfo": "no such file"}
        quoted = urllib.parse.quote(file_id)
        if self.s3:
            return {"ErrorCode": 0, "voice_url": "https://%s/store/s3/%s" % (self.host_port, quoted),
                    "region": "loopback-1", "host": self.host_port, "download_token": token,
                    "date": "20260101T000000Z"}
        return {"ErrorCode": 0, "voice_url": "https://%s/store/file/%s" % (self.host_port, quoted),
                "download_token": token}

    def _store_download(self, request, kind, file_id):
        with self.store.lock:
            token = self.store.download_tokens.get(file_id)
            data = self.store.files.get(file_id)
        if data is None or token is None or _header(request, "Authorization") != token:
            return 403, {}, b"refused"
        if kind == "s3" and (_header(request, "x-amz-content-sha256") != "UNSIGNED-PAYLOAD" or
                             _header(request, "x-amz-date") != "20260101T000000Z"):
            return 403, {}, b"unsigned"
        return 200, {}, data

    def _to_text(self, body):
        file_id = body.get("voice_url", "")
        with self.store.lock:
            data = self.store.files.get(file_id)
            text = self.store.texts["text"]
        if data is None:
            return {"ErrorCode": 10003, "ErrorInfo": "no such file"}
        if not data.startswith(MAGIC):
            return {"ErrorCode": 10010, "ErrorInfo": "not a voice file"}
        return {"ErrorCode": 0, "text": text}

    def _stream(self, query, body):
        name = query.get("voice_filename", "")
        try:
            seq = int(query.get("seq", ""))
        except ValueError:
            return 400, {}, b"bad seq"
        end = query.get("end") == "1"
        with self.store.arrived:
            pieces = self.store.streams.setdefault(name, {})
            pieces[seq] = body
            self.store.arrived.notify_all()
            texts = dict(self.store.texts)
            if end:
                # The pieces travel on clients of their own: the final may overtake some.
                self.store.arrived.wait_for(lambda: len(pieces) == seq + 1, PIECE_WAIT_S)
                data = b"".join(pieces[k] for k in sorted(pieces))
                ordered = sorted(pieces) == list(range(seq + 1))
                file_id = "vm_" + name
                if ordered:
                    self.store.files[file_id] = data
        if not end:
            reply = {"ErrorCode": 0, "text": texts["partial"] + " " + str(seq)}
        elif not ordered or not data.startswith(MAGIC):
            reply = {"ErrorCode": 10010, "ErrorInfo": "pieces missing or not a voice file"}
        else:
            reply = {"ErrorCode": 0, "voice_url": file_id, "text": texts["text"]}
        return 200, {"Content-Type": "application/json"}, json.dumps(reply).encode()


class SpeechServer(server.Service):
    """A server of its own for a variant that no other service shares a host with."""

    def __init__(self, name, speech):
        super().__init__(name)
        self.speech = speech

    def describe(self, request):
        return self.speech.describe(request)

    def answer(self, request):
        if self.speech.handles(request["path"]):
            return self.speech.answer(request)
        return 404, {}, b"no such resource"
