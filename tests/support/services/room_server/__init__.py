"""The loopback room server: room servers reached over UDP and TCP on free loopback ports,
speaking the signalling frames and reading every protobuf message with the real protobuf
library; test support that shares no code with the product."""
