"""The protobuf messages that reach the gateway, read with the real protobuf library from
their .proto, which protoc compiles into the run's folder at start-up."""
import importlib
import os
import subprocess
import sys

PROTO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "proto")
_modules = {}


def compile_protos(out_dir):
    """Compiles every .proto of proto/ into out_dir and makes the modules importable."""
    protos = sorted(f for f in os.listdir(PROTO_DIR) if f.endswith(".proto"))
    subprocess.run(["protoc", "--proto_path=" + PROTO_DIR, "--python_out=" + out_dir, *protos],
                   check=True)
    if out_dir not in sys.path:
        sys.path.insert(0, out_dir)
    for proto in protos:
        name = proto[:-len(".proto")] + "_pb2"
        _modules[name] = importlib.import_module(name)


def compiled(name):
    """The generated module of proto/NAME.proto, named NAME_pb2."""
    return _modules[name]


def describe_quality_report(body):
    """The IM quality report's wrapper as a dict; the inner report as hex, and as a dict when
    a reader for its type is known (report readers may add themselves to INNER_READERS)."""
    from google.protobuf import json_format
    wrapper = _modules["im_quality_report_pb2"].ReqBody()
    wrapper.ParseFromString(body)
    described = json_format.MessageToDict(wrapper, preserving_proto_field_name=True,
                                          including_default_value_fields=True)
    described["serialized_again_equal"] = wrapper.SerializeToString() == body
    reader = INNER_READERS.get(wrapper.report_content.report_type)
    if reader:
        described["inner"] = reader(wrapper.report_content.content)
    return described


# report type -> function(bytes) -> dict
INNER_READERS = {}
