"""The access messages, read and written with the real protobuf library from proto/, which
protoc compiles into the run's folder when the server starts."""
import importlib
import os
import subprocess
import sys

PROTO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "proto")
access = None
position = None


def compile_protos(out_dir):
    global access, position
    protos = sorted(f for f in os.listdir(PROTO_DIR) if f.endswith(".proto"))
    subprocess.run(["protoc", "--proto_path=" + PROTO_DIR, "--python_out=" + out_dir, *protos],
                   check=True)
    if out_dir not in sys.path:
        sys.path.insert(0, out_dir)
    access = importlib.import_module("room_access_pb2")
    position = importlib.import_module("room_position_pb2")


def to_dict(message):
    from google.protobuf import json_format
    return json_format.MessageToDict(message, preserving_proto_field_name=True)


def parse(cls, data):
    """(message, problem or None): the message read strictly, and whether writing it again
    gives the same bytes (fields in order, nothing unknown, nothing packed)."""
    message = cls()
    try:
        message.ParseFromString(data)
    except Exception as e:  # a DecodeError, raised by the library itself
        return None, "does not parse: %s" % e
    if message.SerializeToString() != data:
        return message, "written again it differs: %s" % message.SerializeToString().hex()
    return message, None


# The envelope field of each command's request sub-command, and its reply sub-command.
REQUEST_FIELDS = {0x109: "create_room_and_in", 0x115: "lost_data_upload",
                  0x1B9: "change_ability", 0x129: "game_audio_mode", 0x12B: "game_report",
                  0x7B9: "change_room_type", 0x187: "audio_ban_or_on", 0x387: "audio_mod_team"}
# Push replies the client sends: reply sub-command -> envelope field.
PUSH_REPLY_FIELDS = {0x11C: "select_ability", 0x320: "ip_redirect"}
