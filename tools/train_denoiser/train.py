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


def chunks(data, length):
    usable = (data.shape[0] // length) * length
    x = torch.from_numpy(data[:usable, :model.FEATURES].copy()).view(-1, length, model.FEATURES)
    y = torch.from_numpy(data[:usable, model.FEATURES:].copy()).view(-1, length, model.BANDS)
    return x, y


def loss_of(gains, targets):
    mask = (targets >= 0).float()
    t = torch.clamp(targets, 0, 1)
    diff = torch.sqrt(gains + 1e-8) - torch.sqrt(t)
    bce = -(t * torch.log(gains + 1e-7) + (1 - t) * torch.log(1 - gains + 1e-7))
    denom = mask.sum() + 1
    return (10 * (mask * diff ** 2).sum() + (mask * diff ** 4).sum() * 10 +
            0.1 * (mask * bce).sum()) / denom


def evaluate(net, x, y, batch=64):
    net.eval()
    total = 0.0
    with torch.no_grad():
        for i in range(0, x.shape[0], batch):
            g, _ = net(x[i:i + batch])
            total += float(loss_of(g, y[i:i + batch])) * min(batch, x.shape[0] - i)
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
    ap.add_argument("--init", help="a state to continue from")
    ap.add_argument("--batches", type=int, default=0,
                    help="stop after this many batches (0: by --minutes only); a replay of a "
                         "run gives the same weights on the same machine and library")
    ap.add_argument("--lr", type=float, default=3e-3)
    args = ap.parse_args()
    torch.manual_seed(args.seed)
    np.random.seed(args.seed)
    torch.set_num_threads(args.threads)

    train_x, train_y = chunks(load(args.train), args.length)
    val_x, val_y = chunks(load(args.validation), args.length)
    net = model.Denoiser()
    if args.init:
        net.load_state_dict(torch.load(args.init))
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

    while not done():
        order = torch.randperm(train_x.shape[0])
        for i in range(0, order.numel(), args.batch):
            idx = order[i:i + args.batch]
            gains, _ = net(train_x[idx])
            loss = loss_of(gains, train_y[idx])
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
            opt.step()
            net.clip()
            batches += 1
            if (i // args.batch) % 10 == 0:
                print("  epoch %d batch %d loss %.4f (%.1f min)" % (
                    epoch + 1, i // args.batch, float(loss), (time.time() - start) / 60),
                    flush=True)
            if done():
                break
        sched.step()
        epoch += 1
        val = evaluate(net, val_x, val_y)
        history.append({"epoch": epoch, "validation_loss": val,
                        "minutes": (time.time() - start) / 60})
        print("epoch %d validation %.4f (%.1f min)" % (epoch, val, history[-1]["minutes"]),
              flush=True)
    torch.save(net.state_dict(), args.out + ".pt")
    quantised = model.Denoiser()
    quantised.load_state_dict(net.state_dict())
    quantised.load_quantised()
    val_q = evaluate(quantised, val_x, val_y)
    print("quantised validation %.4f" % val_q)
    with open(args.out + ".json", "w") as f:
        json.dump({"history": history, "quantised_validation_loss": val_q, "batches": batches,
                   "train_frames": int(train_x.shape[0] * args.length),
                   "seed": args.seed}, f, indent=1)


if __name__ == "__main__":
    main()
