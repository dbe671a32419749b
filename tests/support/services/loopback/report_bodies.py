"""The reports inside the IM quality report, read with the real protobuf library: the quality
statistics of a visit (report type 1, AllReportContent) and the node report (report type 2,
node_report). Importing the module adds both readers to messages.INNER_READERS.

Each reader answers the message's type name, its text format (unknown fields included, so a
field the schema lacks shows), and whether its fields encode back to exactly the bytes that
came; or, for bytes that do not parse, the reason.
"""
from google.protobuf import message as protobuf_message
from google.protobuf import text_format

from . import messages


def _reader(module_name, class_name):
    def read(content):
        report = getattr(messages.compiled(module_name), class_name)()
        try:
            report.ParseFromString(content)
        except protobuf_message.DecodeError as error:
            return {"type": report.DESCRIPTOR.full_name, "error": str(error)}
        return {"type": report.DESCRIPTOR.full_name,
                "text": text_format.MessageToString(report, print_unknown_fields=True),
                "serialized_again_equal": report.SerializeToString() == content}
    return read


REPORT_TYPE_QUALITY_STATISTICS = 1
REPORT_TYPE_NODE_REPORT = 2

messages.INNER_READERS[REPORT_TYPE_QUALITY_STATISTICS] = _reader("quality_report_pb2",
                                                                 "AllReportContent")
messages.INNER_READERS[REPORT_TYPE_NODE_REPORT] = _reader("node_report_pb2", "node_report")
