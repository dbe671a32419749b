"""Loopback stand-ins for the remote services, for tests only.

They share no code with the product: the cipher, the frames and the signatures are written
here again from their descriptions, and protobuf messages are read with the real library, so
that a mistake in the product cannot cancel itself out. Everything binds to 127.0.0.1 on free
ports and runs in a folder of its own.
"""
