#!/bin/sh
# Renders the two talkers of the echo-canceller tests as 16 kHz mono s16le files, peak -3 dBFS:
# speech_far_16k.raw (the voice the speakers play) and speech_near_16k.raw (the local talker).
# Needs flite and sox (Debian packages). Run from this folder.
set -e
tmp=$(mktemp -d)
flite -voice rms -t "The north wind and the sun were disputing which was the stronger, when a \
traveller came along wrapped in a warm cloak. They agreed that the one who first succeeded in \
making the traveller take his cloak off should be considered stronger than the other." -o "$tmp/far.wav"
flite -voice slt -t "Then the north wind blew as hard as he could, but the more he blew the more \
closely did the traveller fold his cloak around him." -o "$tmp/near.wav"
for t in far near; do
  sox -D "$tmp/$t.wav" -r 16000 -c 1 -b 16 -e signed-integer -t raw "speech_${t}_16k.raw" norm -3
done
rm -r "$tmp"
