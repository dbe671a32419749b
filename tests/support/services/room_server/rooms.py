"""Rooms and their members. The room key that the gateway handed out is the only link to a
room: every client whose frames carry the same key is in the same room, whichever server
(endpoint) and transport it came through. Each member keeps its own counters, so that relayed
media and pushes are numbered afresh for every recipient."""
import itertools
import random
import struct

_joins = itertools.count(1)


class Member:
    def __init__(self, uin, client, down_start=None):
        """`down_start`: the relayed frames to this member are numbered from the next value."""
        self.uin = uin
        self.client = client  # where frames for this member go
        self.joined = next(_joins)  # later entries have higher numbers
        self.flag = 1
        self.second_flag = 0
        self.down_sequence = (random.randrange(1, 30000) if down_start is None
                              else down_start)  # relayed 0x18 frames
        self.push_sequence = random.randrange(1, 30000)  # pushes

    def next_down(self):
        self.down_sequence = (self.down_sequence + 1) & 0xFFFFFFFF
        return self.down_sequence

    def next_push(self):
        self.push_sequence = (self.push_sequence + 1) & 0xFFFFFFFF
        return self.push_sequence


class Room:
    def __init__(self, room_id, key, room_type):
        self.room_id = room_id
        self.keys = {key}
        self.context = random.randrange(1, 0xFFFFFFFF)
        self.identity = random.randrange(1, 0xFFFF)
        self.room_type = room_type
        self.members = {}  # uin -> Member, in joining order
        self.update_sequence = random.randrange(1, 1000)
        self.udt_store = {}  # (uin, sub type, sequence) -> the relayed frame's fields

    def member_change_body(self, operation, member):
        """The 0x19 push body of one change, with the room's next update sequence."""
        self.update_sequence += 1
        return (struct.pack(">HI", 1, self.update_sequence) +
                struct.pack(">HQBB", operation, member.uin, member.flag, member.second_flag) +
                struct.pack(">I", 0))

    def fetch_all_body(self):
        entries = b"".join(struct.pack(">QBB", m.uin, m.flag, m.second_flag)
                           for m in self.members.values())
        return (struct.pack(">IIH", 0, self.update_sequence, len(self.members)) + entries +
                struct.pack(">I", 0))


class Rooms:
    def __init__(self, ids=None):
        """Room ids come from `ids` (those of an earlier server, after a restart)."""
        self.by_key = {}
        self.ids = ids or itertools.count(1001)

    def enter(self, key, room_type):
        room = self.by_key.get(key)
        if room is None:
            room = Room(next(self.ids), key, room_type)
            self.by_key[key] = room
        return room

    def find(self, key):
        return self.by_key.get(key)

    def add_key(self, room, key):
        room.keys.add(key)
        self.by_key[key] = room

    def of_member(self, uin):
        """The room that the user entered last. A user who left a room without a quit (a UDP
        client that went away) stays a member there, so one user can be in several rooms; the
        order of rooms in a set would then pick one at random."""
        rooms = [r for r in set(self.by_key.values()) if uin in r.members]
        return max(rooms, key=lambda r: r.members[uin].joined, default=None)

    def describe(self):
        out = []
        for room in sorted(set(self.by_key.values()), key=lambda r: r.room_id):
            out.append({"room_id": room.room_id, "context": room.context,
                        "room_type": room.room_type, "keys": sorted(k.hex() for k in room.keys),
                        "update_sequence": room.update_sequence,
                        "members": [{"uin": m.uin, "server": m.client.endpoint.name,
                                     "transport": m.client.transport}
                                    for m in room.members.values()]})
        return out
