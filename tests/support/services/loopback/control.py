"""The control port: one JSON object a line in, one a line out.

  {"op": "script", "service": "api", "rule": {"path": "/upload/", "status": 500}}
      (a rule with "command" applies only to gateway frames of that service command)
  {"op": "reply", "command": "quenby_main.videoapp", "body": "<hex>"}   (gateway reply body)
  {"op": "log_reply", "reply": {...}}                                   (collector's JSON)
  {"op": "enter_room", "answer": {...}}        (the application server's answer, enter_room.py)
  {"op": "fennel_reply", "reply": {...}}       (the configuration service's profile document)
  {"op": "requests", "service": "api"}  ->  {"requests": [...]}
  {"op": "speech_text", "text": "...", "partial": "..."}               (recognised texts)
  {"op": "speech_files"}  ->  {"files": {file id: "<hex>"}}              (the speech store)
  {"op": "reset"}   {"op": "release_stalls"}   {"op": "quit"}
"""
import threading

import service_process


class Hub:
    def __init__(self, services, on_quit, speech_store=None):
        self.services = services
        self.speech_store = speech_store
        self.on_quit = on_quit
        self.touched = threading.Event()

    def command(self, c):
        self.touched.set()
        op = c["op"]
        if op == "script":
            self.services[c["service"]].rules.add(c["rule"])
        elif op == "reply":
            self.services["api"].replies[c["command"]] = bytes.fromhex(c["body"])
        elif op == "enter_room":
            self.services["api"].enter_answer = c["answer"]
        elif op == "fennel_reply":
            self.services["api"].fennel_reply = c["reply"]
        elif op == "log_reply":
            self.services["api"].log_reply = c["reply"]
        elif op == "requests":
            return {"ok": True, "requests": self.services[c["service"]].recorded()}
        elif op == "speech_text":
            with self.speech_store.lock:
                self.speech_store.texts = {"text": c["text"], "partial": c.get("partial", "")}
        elif op == "speech_files":
            with self.speech_store.lock:
                files = {k: v.hex() for k, v in self.speech_store.files.items()}
            return {"ok": True, "files": files}
        elif op == "reset":
            if self.speech_store:
                self.speech_store.reset()
            for s in self.services.values():
                s.reset()
                s.stop_stalls.set()
                s.stop_stalls.clear()
        elif op == "release_stalls":
            for s in self.services.values():
                s.stop_stalls.set()
                s.stop_stalls.clear()
        elif op == "quit":
            threading.Thread(target=self.on_quit, daemon=True).start()
            return {"ok": True, "quit": True}
        else:
            return {"ok": False, "error": "unknown op " + op}
        return {"ok": True}


def start(hub):
    server = service_process.serve_control(hub.command)
    server.hub = hub
    return server, server.server_address[1]
