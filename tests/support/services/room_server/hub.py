"""What the room servers do with the frames they read, and the pushes they send on command.
One lock guards everything: the endpoints' threads and the control port take it in turn."""
import random
import struct
import threading
import time

from . import frames, messages, relay, rooms, voice
from .server import (ADD, CLIENT_IP, FETCH_ALL, KICK_OUT, MEMBER_CHANGE, MERGED_PART,
                     QOS_PUSH, QUIT, REDIRECT_PUSH, REMOVE, Endpoint)

# The result for a room that the server no longer has (the room was deleted).
ROOM_GONE = -10
# Kept by the server for resend requests, per room.
UDT_STORE_LIMIT = 2048


class Hub:
    def __init__(self):
        self.lock = threading.RLock()
        self.rooms = rooms.Rooms()
        self.endpoints = {}
        self.relays = {}  # endpoint name -> the fault-injecting relay in front of it
        self.entries = []
        # Rooms and members that a restart forgot: asked about, the server answers "room gone".
        self.gone_keys = set()
        self.gone_members = set()
        self.voice = voice.VoiceLog()
        # Where the numbering of relayed frames starts for members that enter from now on
        # (None: at random, low).
        self.relay_start = None
        # The parameters pushed to every member shortly after it entered ({"audio", "udt"}),
        # as a server that sets its rooms' audio does; None: nothing is pushed.
        self.enter_params = None

    # Endpoints and the log.

    def open(self, name):
        if name in self.endpoints:
            self.endpoints[name].close()
        self.endpoints[name] = Endpoint(self, name)
        return self.endpoints[name].ports()

    def restart(self, name, down_ms):
        """The server's process ends and starts again: its connections are gone, no room
        survives, and after `down_ms` it listens again on the ports it had."""
        ports = self.endpoints[name].ports()
        self.endpoints[name].close()
        # What the server knew is gone; it tells those who still speak of it so.
        for room in self.rooms.by_key.values():
            self.gone_keys.update(room.keys)
            self.gone_members.update(room.members)
        self.rooms = rooms.Rooms(self.rooms.ids)

        def come_back():
            # The old sockets' waits end within moments of their shutdown; until then their
            # ports may still be taken.
            for attempt in range(50):
                try:
                    with self.lock:
                        self.endpoints[name] = Endpoint(self, name, ports)
                    return
                except OSError:
                    time.sleep(0.1)

        timer = threading.Timer(down_ms / 1000.0, come_back)
        timer.daemon = True
        timer.start()

    def open_relay(self, name):
        """A relay in front of endpoint `name`; its ports stay through the endpoint's restarts."""
        if name in self.relays:
            self.relays[name].close()
        self.relays[name] = relay.Relay(name, self.endpoints[name].ports())
        return self.relays[name].ports()

    def close_all(self):
        for r in self.relays.values():
            r.close()
        self.relays = {}
        for endpoint in self.endpoints.values():
            endpoint.close()
        self.endpoints = {}

    def log(self, endpoint, client, entry):
        entry = dict(entry, server=endpoint.name, transport=client.transport)
        self.entries.append(entry)

    def gone(self, client):
        """A TCP connection ended: its member leaves without a quit."""
        if client.uin is None:
            return
        room = self.rooms.of_member(client.uin)
        if room and room.members[client.uin].client is client:
            self._leave(room, client.uin)

    # Replies.

    def _pb_reply(self, client, head, sub, envelope_field, message, rule):
        """A protobuf reply: result written explicitly, the command's field always present."""
        reply_head = messages.access.GroupVideoHead()
        reply_head.version = 1
        a = reply_head.access
        a.sequence = head.access.sequence
        a.sub_command = sub
        a.uin = head.access.uin
        a.room_id = head.access.room_id
        a.context = head.access.context
        a.result = rule.get("result", 0)
        if "text" in rule:
            a.result_text = rule["text"].encode()
        body = messages.access.GroupVideoBodyRes()
        getattr(body, envelope_field).CopyFrom(message)
        getattr(body, envelope_field).SetInParent()
        frame = frames.pb(reply_head.SerializeToString(), body.SerializeToString())
        self._answer(client, frame, sub, rule)

    def _answer(self, client, frame, sub, rule):
        endpoint = client.endpoint
        copies = 2 if rule.get("double") else 1
        if rule.get("delay_ms"):
            def late():
                with self.lock:
                    for _ in range(copies):
                        endpoint.send(client, frame, sub)
            timer = threading.Timer(rule["delay_ms"] / 1000.0, late)
            timer.daemon = True
            timer.start()
            return
        for _ in range(copies):
            endpoint.send(client, frame, sub)

    def _cs_reply(self, client, f, sub, body, rule):
        frame = frames.reply(f["sequence"], sub, f["uin"], rule.get("result", 0),
                             rule.get("text", "").encode(), body)
        self._answer(client, frame, sub, rule)

    # Protobuf commands.

    def command(self, client, head, request, rule):
        sub = head.access.sub_command
        key = head.access.room_key
        uin = head.access.uin
        A = messages.access
        if sub == 0x109:
            self.gone_members.discard(uin)
            room = self.rooms.enter(key, request.room_type)
            joined = uin not in room.members or room.members[uin].client is not client
            if joined:
                if uin in room.members:
                    self._leave(room, uin, push=False)
                room.members[uin] = rooms.Member(uin, client, self.relay_start)
            reply = A.CreateRoomAndInRes()
            reply.room_id = rule.get("room_id", room.room_id)
            reply.identity = room.identity
            reply.context = room.context
            reply.room_state = 0 if len(room.members) == 1 else 1
            reply.client_ip = CLIENT_IP
            reply.server_flag = 0
            reply.room_type = room.room_type
            self._pb_reply(client, head, 0x10A, "create_room_and_in", reply, rule)
            if joined and rule.get("result", 0) == 0:
                self._member_change(room, ADD, room.members[uin])
            if rule.get("result", 0) == 0 and self.enter_params is not None:
                self._push_params_later(uin, self.enter_params)
            return
        room = self.rooms.find(key)
        if room is None:
            rule = dict(rule, result=rule.get("result", self._unknown(key=key)))
        if sub == 0x115:
            reply = A.LostDataUploadRes()
            reply.uplink_loss = 0
            reply.address = CLIENT_IP
            reply.room_type = room.room_type if room else 0
            if room and "new_key" in rule:
                reply.room_key = bytes.fromhex(rule["new_key"])
                self.rooms.add_key(room, reply.room_key)
            self._pb_reply(client, head, 0x116, "lost_data_upload", reply, rule)
        elif sub == 0x1B9:
            reply = A.ChangeAbilityRes()
            for entry in rule.get("skip_table", []):
                row = reply.ability.first_skip_table.add()
                row.data_length_ms, row.frames_left, row.total_frames = entry
            self._pb_reply(client, head, 0x1BA, "change_ability", reply, rule)
        elif sub == 0x387:
            reply = A.C2SAudioModTeamRes()
            reply.team_id = request.team_id
            self._pb_reply(client, head, 0x388, "audio_mod_team", reply, rule)
        elif sub == 0x7B9:
            if room:
                room.room_type = request.room_type
            self._pb_reply(client, head, 0x7BA, "change_room_type", A.ChangeRoomTypeRes(), rule)
        else:
            field = messages.REQUEST_FIELDS[sub]
            reply = getattr(A.GroupVideoBodyRes(), field).__class__()
            self._pb_reply(client, head, sub + 1, field, reply, rule)

    # Binary commands and media.

    def fetch_all(self, client, f, rule):
        room = self.rooms.of_member(f["uin"])
        body = room.fetch_all_body() if room else struct.pack(">IIHI", 0, 0, 0, 0)
        if room is None:
            rule = dict(rule, result=rule.get("result", self._unknown(uin=f["uin"])))
        self._cs_reply(client, f, FETCH_ALL + 1, body, rule)

    def _unknown(self, key=None, uin=None):
        """The result for a room the server does not have: gone after a restart, else -1."""
        return ROOM_GONE if key in self.gone_keys or uin in self.gone_members else -1

    def quit(self, client, f, rule):
        self._cs_reply(client, f, QUIT + 1, struct.pack(">I", 0), rule)
        room = self.rooms.of_member(f["uin"])
        if room:
            self._leave(room, f["uin"])

    def _leave(self, room, uin, push=True):
        member = room.members.pop(uin)
        if push:
            self._member_change(room, REMOVE, member)

    def _member_change(self, room, operation, member):
        body = room.member_change_body(operation, member)
        for other in room.members.values():
            if other.uin != member.uin:
                self.push(other, MEMBER_CHANGE, room, body)

    def relay_stream(self, client, f):
        room = self.rooms.of_member(f["uin"])
        if room is None or f["room_id"] != room.room_id:
            return
        self.voice.sent(f["uin"], f["body"])
        for other in room.members.values():
            if other.uin == f["uin"]:
                continue
            sequence = other.next_down()
            self.voice.relayed(other.uin, sequence)
            frame = frames.stream(sequence, frames.STREAM_DOWN, f["uin"], room.room_id,
                                  room.context, f["tick"], f["body"])
            other.client.endpoint.send(other.client, frame, frames.STREAM_DOWN)

    def udt_media(self, client, f, version):
        room = self.rooms.of_member(f["uin"])
        names = frames.UDT_V2 if version == 2 else frames.UDT_V1
        ack = struct.pack(">HHI", 1, 1, f["sequence"])
        self._send_udt(client, version, f["sequence"], names["ack"], f["uin"], room, 0, 0, 0,
                       b"", ack)
        if room is None:
            return
        self.voice.sent(f["uin"], f["body"])
        stored = dict(f)
        room.udt_store[(f["uin"], f["sub_type"], f["sequence"])] = stored
        if len(room.udt_store) > UDT_STORE_LIMIT:
            room.udt_store.pop(next(iter(room.udt_store)))
        for other in room.members.values():
            if other.uin != f["uin"]:
                self._relay_udt(other, room, stored, version, names["media_down"])

    def udt_resend(self, client, f, version):
        room = self.rooms.of_member(f["uin"])
        if room is None:
            return
        r = frames.Reader(f["body"])
        names = frames.UDT_V2 if version == 2 else frames.UDT_V1
        member = room.members.get(f["uin"])
        for _ in range(r.u16()):
            if version == 2:
                key = (r.u64(), r.u8(), r.u32())
            else:
                uin, sequence = r.u32(), r.u32()
                key = next((k for k in room.udt_store if k[0] & 0xFFFFFFFF == uin and
                            k[2] == sequence), None)
            stored = room.udt_store.get(key)
            if stored and member:
                self._relay_udt(member, room, stored, version, names["resent"])

    def _relay_udt(self, member, room, f, version, sub):
        self._send_udt(member.client, version, f["sequence"], sub, f["uin"], room, f["tick"],
                       f["sub_type"], f["counter"], f["extension"], f["body"])

    def _send_udt(self, client, version, sequence, sub, uin, room, tick, sub_type, counter,
                  extension, body):
        room_id = room.room_id if room else 0
        context = room.context if room else 0
        if version == 2:
            frame = frames.udt_v2(sequence, sub, uin, room_id, context, tick, sub_type, counter,
                                  extension, body)
        else:
            frame = frames.udt_v1(sequence, sub, uin, room_id, context, tick, body)
        client.endpoint.send(client, frame, sub)

    # Pushes on command.

    def push(self, member, sub, room, body):
        frame = frames.push(member.next_push(), sub, member.uin, room.room_id, body)
        member.client.endpoint.send(member.client, frame, sub)

    def pb_push(self, member, sub, room, envelope_field, message):
        head = messages.access.GroupVideoHead()
        head.version = 1
        head.access.sequence = member.next_push()
        head.access.sub_command = sub
        head.access.uin = member.uin
        head.access.room_id = room.room_id
        head.access.context = room.context
        body = messages.access.GroupVideoBodyReq()
        getattr(body, envelope_field).CopyFrom(message)
        getattr(body, envelope_field).SetInParent()
        frame = frames.pb(head.SerializeToString(), body.SerializeToString())
        member.client.endpoint.send(member.client, frame, sub)

    def find_member(self, uin):
        room = self.rooms.of_member(uin)
        if room is None:
            raise KeyError("no member %d" % uin)
        return room, room.members[uin]

    def kick(self, uin, client_type):
        room, member = self.find_member(uin)
        self.push(member, KICK_OUT, room, struct.pack(">IHBI", 0, 0, client_type, 0))

    def push_params(self, uin, audio, udt):
        room, member = self.find_member(uin)
        select = messages.access.SelectAbilityReq()
        if audio is not None:
            select.audio.SetInParent()
            for name, value in audio.items():
                setattr(select.audio, name, value)
        if udt is not None:
            select.net.udt.SetInParent()
            for name, value in udt.items():
                setattr(select.net.udt, name, value)
        self.pb_push(member, QOS_PUSH, room, "select_ability", select)

    def _push_params_later(self, uin, params, delay_s=0.3):
        """Pushes the parameters once the member has read its enter reply."""
        def later():
            with self.lock:
                try:
                    self.push_params(uin, params.get("audio"), params.get("udt"))
                except KeyError:
                    pass  # it left meanwhile
        timer = threading.Timer(delay_s, later)
        timer.daemon = True
        timer.start()

    def redirect(self, uin, text, value):
        room, member = self.find_member(uin)
        message = messages.access.S2CIpRedirectReq()
        message.text = text.encode()
        message.value = value
        self.pb_push(member, REDIRECT_PUSH, room, "ip_redirect", message)

    def push_merged(self, uin, data, parts, order, packet_sequence):
        """A packet cut into `parts` parts, pushed in the given order of part indexes."""
        room, member = self.find_member(uin)
        size = -(-len(data) // parts)
        chunks = [data[i * size:(i + 1) * size] for i in range(parts)]
        for index in order or range(1, parts + 1):
            chunk = chunks[index - 1]
            body = struct.pack(">IHHH", packet_sequence, parts, index, len(chunk)) + chunk
            self.push(member, MERGED_PART, room, body)

    def push_member_change(self, uin, operation, about):
        room, member = self.find_member(uin)
        subject = room.members.get(about) or rooms.Member(about, member.client)
        self.push(member, MEMBER_CHANGE, room, room.member_change_body(operation, subject))
