#!/usr/bin/env python3
"""The report bodies that the library posts to the gateway, read with the protocol buffer
library itself: the node report and the quality report.

    report_bodies.py PROTO TYPE BODY OUT_DIR

compiles PROTO (a .proto file of tests/data/services) with protoc into OUT_DIR, parses the
bytes of the file BODY as the message TYPE (its full name) and prints the message in text
format, unknown fields included. A body that does not parse, or whose fields do not encode back
to exactly the same bytes, fails with exit status 2 and the reason on stderr.
"""
import importlib.util
import os
import shutil
import subprocess
import sys


def compile_proto(proto, out_dir):
    """The generated module of PROTO, built in OUT_DIR."""
    protoc = shutil.which("protoc") or "/usr/bin/protoc"
    proto_dir = os.path.dirname(os.path.abspath(proto))
    os.makedirs(out_dir, exist_ok=True)
    subprocess.run([protoc, "-I", proto_dir, "--python_out=" + out_dir, os.path.abspath(proto)],
                   check=True)
    name = os.path.splitext(os.path.basename(proto))[0] + "_pb2"
    spec = importlib.util.spec_from_file_location(name, os.path.join(out_dir, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def decode(proto, type_name, body, out_dir):
    from google.protobuf import text_format

    module = compile_proto(proto, out_dir)
    message_class = getattr(module, type_name.rsplit(".", 1)[-1])
    if message_class.DESCRIPTOR.full_name != type_name:
        raise ValueError("%s is %s" % (type_name, message_class.DESCRIPTOR.full_name))
    message = message_class()
    message.ParseFromString(body)
    again = message.SerializeToString()
    if again != body:
        raise ValueError("the fields encode to %d other bytes than the %d received"
                         % (len(again), len(body)))
    return text_format.MessageToString(message, print_unknown_fields=True)


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 1
    proto, type_name, body_file, out_dir = argv[1:]
    with open(body_file, "rb") as f:
        body = f.read()
    try:
        text = decode(proto, type_name, body, out_dir)
    except Exception as error:  # the reason is the test's finding
        sys.stderr.write("%s: %s\n" % (type(error).__name__, error))
        return 2
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
