"""Builds the training, validation and held-out test sets under the given folder."""

import argparse
import os
import pickle

import corpus
import mixtures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--train-clips", type=int, default=1800)
    ap.add_argument("--validation-clips", type=int, default=150)
    ap.add_argument("--test-clips", type=int, default=120)
    ap.add_argument("--clean-clips", type=int, default=400)
    ap.add_argument("--quiet-clips", type=int, default=400)
    ap.add_argument("--recorded-clips", type=int, default=300)
    args = ap.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    cache = os.path.join(args.folder, "speech.pickle")
    if os.path.exists(cache):
        with open(cache, "rb") as f:
            speakers = pickle.load(f)
    else:
        speakers = corpus.collect_speech(args.seed)
        with open(cache, "wb") as f:
            pickle.dump(speakers, f)
    train_speakers = {k: v for k, v in speakers.items() if k not in corpus.HELD_OUT_SPEAKERS}
    test_speakers = {k: v for k, v in speakers.items() if k in corpus.HELD_OUT_SPEAKERS}
    train_noises = [k for k in corpus.NOISE_KINDS if k not in corpus.HELD_OUT_NOISES]
    clean_only = [corpus.CLEAN_KIND]
    for name, utterances in sorted(speakers.items()):
        seconds = sum(u.size for u in utterances) / corpus.RATE
        print("%-22s %4d utterances %6.0f s %s" % (name, len(utterances), seconds,
              "held out" if name in corpus.HELD_OUT_SPEAKERS else "training"))
    mixtures.make_set(os.path.join(args.folder, "train"), train_speakers, train_noises,
                      args.train_clips, args.seed + 1)
    mixtures.make_set(os.path.join(args.folder, "validation"), train_speakers, train_noises,
                      args.validation_clips, args.seed + 2)
    # Speech with no interference at all, which must pass.
    mixtures.make_set(os.path.join(args.folder, "clean"), train_speakers, clean_only,
                      args.clean_clips, args.seed + 4)
    # Quiet talkers, alone and in mild interference, whose level the network must keep.
    mixtures.make_set(os.path.join(args.folder, "quiet"), train_speakers,
                      clean_only * 3 + train_noises, args.quiet_clips, args.seed + 5,
                      snr_range=(10.0, 30.0), level_range=(-46.0, -20.0))
    # Held-out speakers with every kind of interference, at 0 to 10 dB as the figures need.
    mixtures.make_set(os.path.join(args.folder, "test"), test_speakers, corpus.NOISE_KINDS,
                      args.test_clips, args.seed + 3, snr_range=(0.0, 10.0))
    # The codec examples' recorded voices, alone (one in four) and in the training
    # interferences, the quiet ones as often as in the quiet set.
    recorded = corpus.collect_codec_recordings()
    for name, utterances in sorted(recorded.items()):
        print("%-22s %4d utterances %6.0f s training" % (
            name, len(utterances), sum(u.size for u in utterances) / corpus.RATE))
    mixtures.make_set(os.path.join(args.folder, "recorded"), recorded,
                      clean_only * 2 + train_noises, args.recorded_clips, args.seed + 6,
                      level_range=(-46.0, -3.0))


if __name__ == "__main__":
    main()
