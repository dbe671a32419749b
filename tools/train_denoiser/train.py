"""Trains the suppressor's network on the features that the product's own code extracted.

Input: records of float32, 42 features then 22 target band gains (-1 where the band carries
nothing to judge), one per non-silent 10 ms frame, in stream order. Output: the trained
network (state dict) and its quantised tables.
"""

import argparse
import json
import time

import numpy as np
import torch

import model

RECORD = model.FEATURES + model.BANDS


def load(path):
    data = np.fromfile(path, dtype=np.float32)
    return data.reshape(-1, RECORD)


# A clip of the sets is 6 s of 10 ms frames; the evaluation counts a segment as speech when its
# clean energy is within 40 dB of the clip's peak sample, about 28 dB below its loudest frame.
CLIP_FRAMES = 600
ACTIVE_BELOW_LOUDEST = 10 ** (-2.8)


def load_bands(path, records):
    """Beside each record: its frame's clean and noise band energies and whether the frame is
    speech as the evaluation counts it (the records' `.bands` file, made by the tool)."""
    bands = np.fromfile(path, dtype=np.float32).reshape(-1, 1 + 2 * model.BANDS)
    if bands.shape[0] != records:
        raise ValueError("%s has %d frames, its records %d" % (path, bands.shape[0], records))
    frame = bands[:, 0].astype(np.int64)
    clean = bands[:, 1:1 + model.BANDS]
    noise = np.maximum(bands[:, 1 + model.BANDS:] - clean, 0)
    energy = clean.sum(axis=1)
    # Frame numbers restart with each set's file; a clip is 600 of them.
    clip = np.cumsum(np.concatenate([[0], (np.diff(frame) < 0)])) * 10 ** 6 + frame // CLIP_FRAMES
    _, index = np.unique(clip, return_inverse=True)
    loudest = np.zeros(index.max() + 1)
    np.maximum.at(loudest, index, energy)
    active = (energy >= ACTIVE_BELOW_LOUDEST * loudest[index]).astype(np.float32)
    return np.concatenate([clean, noise, active[:, None]], axis=1).astype(np.float32)


def chunks(data, length, bands=None):
    usable = (data.shape[0] // length) * length
    x = torch.from_numpy(data[:usable, :model.FEATURES].copy()).view(-1, length, model.FEATURES)
    y = data[:usable, model.FEATURES:]
    if bands is not None:
        y = np.concatenate([y, bands[:usable]], axis=1)
    y = torch.from_numpy(y.copy()).view(-1, length, y.shape[1])
    return x, y


def segment_snr_of(gains, energies):
    """The mean signal-to-noise ratio in dB of the speech frames under the band gains, as the
    band energies give it: a band's error is what the gain takes of the speech plus what it
    leaves of the noise (the two taken as uncorrelated); capped at 35 dB as the evaluation caps
    a segment."""
    clean, noise = energies[..., :model.BANDS], energies[..., model.BANDS:2 * model.BANDS]
    active = energies[..., 2 * model.BANDS]
    error = ((1 - gains) ** 2 * clean + gains ** 2 * noise).sum(-1)
    snr = 10 * torch.log10((clean.sum(-1) + 1e-3) / (error + 1e-3))
    snr = torch.clamp(snr, max=35.0)
    return (active * snr).sum() / (active.sum() + 1)


def loss_of(gains, targets, keep=0.0, snr=0.0):
    """Squared and fourth-power error of the square-rooted gains, a little cross-entropy, and
    (keep > 0) an extra squared cost for a gain below its target: speech taken away is a worse
    fault than interference left in. With snr > 0 (and the band energies after the targets) the
    loss also falls by snr / 10 for each dB of the speech frames' mean signal-to-noise ratio."""
    if targets.shape[-1] > model.BANDS:
        energies = targets[..., model.BANDS:]
        targets = targets[..., :model.BANDS]
    mask = (targets >= 0).float()
    t = torch.clamp(targets, 0, 1)
    diff = torch.sqrt(gains + 1e-8) - torch.sqrt(t)
    bce = -(t * torch.log(gains + 1e-7) + (1 - t) * torch.log(1 - gains + 1e-7))
    denom = mask.sum() + 1
    loss = (10 * (mask * diff ** 2).sum() + (mask * diff ** 4).sum() * 10 +
            0.1 * (mask * bce).sum())
    if keep:
        loss = loss + keep * 10 * (mask * torch.clamp(-diff, min=0) ** 2).sum()
    loss = loss / denom
    if snr:
        loss = loss - snr / 10 * segment_snr_of(gains, energies)
    return loss


def evaluate(net, x, y, batch=64, snr=0.0):
    net.eval()
    total = 0.0
    with torch.no_grad():
        for i in range(0, x.shape[0], batch):
            g, _ = net(x[i:i + batch])
            total += float(loss_of(g, y[i:i + batch], snr=snr)) * min(batch, x.shape[0] - i)
    net.train()
    return total / x.shape[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("train")
    ap.add_argument("validation")
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--minutes", type=float, default=40)
    ap.add_argument("--length", type=int, default=200)
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--init", help="a state to continue from: a saved state (.pt) or a generated "
                                   "weights source (.cpp), whose 8-bit tables are taken as they are")
    ap.add_argument("--quantise-init", action="store_true",
                    help="round the state continued from to its 8-bit tables first, as the "
                         "product ships it")
    ap.add_argument("--keep", type=float, default=0.0,
                    help="extra weight of a gain below its target (speech taken away)")
    ap.add_argument("--batches", type=int, default=0,
                    help="stop after this many batches (0: by --minutes only); a replay of a "
                         "run gives the same weights on the same machine and library")
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--streams", type=int, default=0,
                    help="train on this many contiguous streams of the data at once, each "
                         "batch the next --length frames of every stream, the network's state "
                         "carried from one batch to the next: it learns what a state held for "
                         "minutes does, across changes of talker, level and interference")
    ap.add_argument("--warmup", type=int, default=0,
                    help="raise the learning rate from nothing over this many batches, so that "
                         "a fresh optimiser does not first throw a trained state off")
    ap.add_argument("--power", type=float, default=1.0,
                    help="train towards the target gains raised to this power: 1 gives the "
                         "amplitude ratio of clean to input, 2 its square, the ratio of their "
                         "energies (the least-squares gain of a band)")
    ap.add_argument("--snr", type=float, default=0.0,
                    help="also train for the speech frames' signal-to-noise ratio under the "
                         "gains, from the band energies in each data file's .bands file "
                         "(the weight of 10 dB against the gain error)")
    ap.add_argument("--as-stored", action="store_true",
                    help="train the network on its weights as the 8-bit tables hold them, the "
                         "gradient passed straight through the rounding")
    ap.add_argument("--checkpoints", action="store_true",
                    help="also save the state after every epoch (OUT.epochN.pt, with its batch "
                         "count in OUT.json), to evaluate a long run while it goes on")
    args = ap.parse_args()
    torch.manual_seed(args.seed)
    np.random.seed(args.seed)
    torch.set_num_threads(args.threads)

    train, validation = load(args.train), load(args.validation)
    bands = [None, None]
    if args.snr:
        bands = [load_bands(args.train + ".bands", train.shape[0]),
                 load_bands(args.validation + ".bands", validation.shape[0])]
    train_x, train_y = chunks(train, args.length, bands[0])
    val_x, val_y = chunks(validation, args.length, bands[1])
    if args.power != 1.0:
        for y in (train_y, val_y):
            t = y[..., :model.BANDS]
            t[t >= 0] = t[t >= 0] ** args.power
    net = model.Denoiser()
    if args.init and args.init.endswith(".cpp"):
        net = model.load_source(args.init)
    elif args.init:
        net.load_state_dict(torch.load(args.init))
        if args.quantise_init:
            net.load_quantised()
    net.train_as_stored(args.as_stored)
    opt = torch.optim.Adam(net.parameters(), lr=args.lr)
    sched = torch.optim.lr_scheduler.StepLR(opt, step_size=1, gamma=0.93)
    start = time.time()
    history = []
    epoch = 0
    batches = 0

    def done():
        if args.batches:
            return batches >= args.batches
        return time.time() - start >= args.minutes * 60

    def epoch_batches():
        """(features, targets) of each batch of an epoch, in order."""
        if not args.streams:
            order = torch.randperm(train_x.shape[0])
            for i in range(0, order.numel(), args.batch):
                idx = order[i:i + args.batch]
                yield train_x[idx], train_y[idx]
            return
        # Each stream starts at a drawn place and runs on through the data, wrapping round.
        frames = train_x.shape[0] * args.length
        x = train_x.reshape(frames, model.FEATURES)
        y = train_y.reshape(frames, train_y.shape[-1])
        per_stream = (frames // args.streams) // args.length * args.length
        starts = torch.randint(0, frames, (args.streams,))
        for at in range(0, per_stream, args.length):
            idx = (starts[:, None] + torch.arange(at, at + args.length)[None, :]) % frames
            yield x[idx], y[idx]

    while not done():
        states = None  # streams start afresh each epoch
        for i, (bx, by) in enumerate(epoch_batches()):
            gains, new_states = net(bx, states)
            loss = loss_of(gains, by, args.keep, args.snr)
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
            if args.warmup and batches <= args.warmup:
                for group in opt.param_groups:
                    group["lr"] = sched.get_last_lr()[0] * min(1.0, (batches + 1) / (args.warmup + 1))
            opt.step()
            net.clip()
            batches += 1
            if args.streams:
                states = tuple(s.detach() for s in new_states)
            if i % 10 == 0:
                print("  epoch %d batch %d loss %.4f (%.1f min)" % (
                    epoch + 1, i, float(loss), (time.time() - start) / 60), flush=True)
            if done():
                break
        sched.step()
        epoch += 1
        val = evaluate(net, val_x, val_y, snr=args.snr)
        history.append({"epoch": epoch, "validation_loss": val,
                        "minutes": (time.time() - start) / 60})
        history[-1]["batches"] = batches
        print("epoch %d validation %.4f (%.1f min, %d batches)" % (
            epoch, val, history[-1]["minutes"], batches), flush=True)
        if args.checkpoints:
            torch.save(net.state_dict(), "%s.epoch%d.pt" % (args.out, epoch))
            with open(args.out + ".json", "w") as f:
                json.dump({"history": history, "seed": args.seed}, f, indent=1)
    torch.save(net.state_dict(), args.out + ".pt")
    quantised = model.Denoiser()
    quantised.load_state_dict(net.state_dict())
    quantised.load_quantised()
    val_q = evaluate(quantised, val_x, val_y, snr=args.snr)
    print("quantised validation %.4f" % val_q)
    with open(args.out + ".json", "w") as f:
        json.dump({"history": history, "quantised_validation_loss": val_q, "batches": batches,
                   "train_frames": int(train_x.shape[0] * args.length),
                   "seed": args.seed, "power": args.power, "snr": args.snr}, f, indent=1)


if __name__ == "__main__":
    main()
