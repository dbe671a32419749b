"""The suppressor's network as the product runs it: a dense input layer, three gated recurrent
layers whose reset gate is applied to the state before the recurrent weights, and a dense gain
output, with weights that fit the product's signed 8-bit tables (value / 256)."""

import torch
from torch import nn

SCALE = 256.0
LIMIT = 127.0 / SCALE  # the largest weight an 8-bit table holds

FEATURES = 42
BANDS = 22


def table_levels(w):
    """The signed 8-bit levels (as floats) that the product's table holds for the weights w."""
    return torch.clamp(torch.round(w * SCALE), -127, 127)


def as_stored(w, quantise):
    """The weight as the product's 8-bit table holds it when quantise is set, with the gradient
    passed straight through the rounding, so that training sees the network that ships."""
    if not quantise:
        return w
    return w + (table_levels(w) / SCALE - w).detach()


class Dense(nn.Module):
    def __init__(self, inputs, neurons, activation):
        super().__init__()
        self.weight = nn.Parameter(torch.empty(inputs, neurons))  # input-major, as shipped
        self.bias = nn.Parameter(torch.zeros(neurons))
        nn.init.uniform_(self.weight, -0.5 / inputs ** 0.5, 0.5 / inputs ** 0.5)
        self.activation = activation
        self.quantise = False

    def forward(self, x):
        q = self.quantise
        return self.activation(x @ as_stored(self.weight, q) + as_stored(self.bias, q))


class Gru(nn.Module):
    """s' = z*s + (1-z)*act(b + W u + U (s*r)), gates in columns [update | reset | candidate]."""

    def __init__(self, inputs, neurons, activation):
        super().__init__()
        self.n = neurons
        self.input_weight = nn.Parameter(torch.empty(inputs, 3 * neurons))
        self.recurrent_weight = nn.Parameter(torch.empty(neurons, 3 * neurons))
        self.bias = nn.Parameter(torch.zeros(3 * neurons))
        nn.init.uniform_(self.input_weight, -0.5 / inputs ** 0.5, 0.5 / inputs ** 0.5)
        nn.init.orthogonal_(self.recurrent_weight)
        with torch.no_grad():
            self.recurrent_weight.mul_(0.4)
        self.activation = activation
        self.quantise = False

    def step(self, u_proj, s, rec):
        n = self.n
        z = torch.sigmoid(u_proj[:, :n] + s @ rec[:, :n])
        r = torch.sigmoid(u_proj[:, n:2 * n] + s @ rec[:, n:2 * n])
        c = self.activation(u_proj[:, 2 * n:] + (s * r) @ rec[:, 2 * n:])
        return z * s + (1 - z) * c

    def forward(self, u, s=None):
        # u: (batch, time, inputs)
        batch, steps, _ = u.shape
        if s is None:
            s = u.new_zeros(batch, self.n)
        q = self.quantise
        projected = u @ as_stored(self.input_weight, q) + as_stored(self.bias, q)
        rec = as_stored(self.recurrent_weight, q)
        out = []
        for t in range(steps):
            s = self.step(projected[:, t], s, rec)
            out.append(s)
        return torch.stack(out, 1), s


class Denoiser(nn.Module):
    def __init__(self):
        super().__init__()
        self.input = Dense(FEATURES, 24, torch.tanh)
        self.voice = Gru(24, 24, torch.tanh)
        self.noise = Gru(24 + 24 + FEATURES, 48, torch.relu)
        self.denoise = Gru(24 + 48 + FEATURES, 96, torch.relu)
        self.gain = Dense(96, BANDS, torch.sigmoid)

    def forward(self, features, states=None):
        states = states or (None, None, None)
        x = self.input(features)
        voice, s1 = self.voice(x, states[0])
        noise, s2 = self.noise(torch.cat([x, voice, features], -1), states[1])
        denoise, s3 = self.denoise(torch.cat([voice, noise, features], -1), states[2])
        return self.gain(denoise), (s1, s2, s3)

    def train_as_stored(self, on=True):
        """Runs every layer on its weights as the 8-bit tables hold them (see as_stored)."""
        for layer in [self.input, self.voice, self.noise, self.denoise, self.gain]:
            layer.quantise = on

    def clip(self):
        with torch.no_grad():
            for p in self.parameters():
                p.clamp_(-LIMIT, LIMIT)

    def tables(self):
        """The six layers' tables as the product stores them: int8 lists per layer."""
        def q(t):
            return table_levels(t.detach()).to(torch.int8)

        return {
            "input": (q(self.input.bias), q(self.input.weight)),
            "voice": (q(self.voice.bias), q(self.voice.input_weight), q(self.voice.recurrent_weight)),
            "noise": (q(self.noise.bias), q(self.noise.input_weight), q(self.noise.recurrent_weight)),
            "denoise": (q(self.denoise.bias), q(self.denoise.input_weight),
                        q(self.denoise.recurrent_weight)),
            "gain": (q(self.gain.bias), q(self.gain.weight)),
        }

    def load_quantised(self):
        """Replaces every parameter by its 8-bit value, as the product will see it."""
        with torch.no_grad():
            for p in self.parameters():
                p.copy_(table_levels(p) / SCALE)


def load_source(path):
    """The network whose 8-bit tables a generated weights file (export_model.py) holds."""
    import base64
    import re

    import numpy as np

    text = open(path, encoding="utf-8").read()
    encoded = "".join(re.findall(r'^\s*"([A-Za-z0-9+/=]*)"', text.split("kEncoded[] =")[1]
                                 .split(";")[0], re.M))
    blob = np.frombuffer(base64.b64decode(encoded), dtype=np.int8).astype(np.float32) / SCALE
    net = Denoiser()
    at = 0
    with torch.no_grad():
        for layer in [net.input, net.voice, net.noise, net.denoise, net.gain]:
            names = ["bias", "weight"] if isinstance(layer, Dense) else \
                ["bias", "input_weight", "recurrent_weight"]
            for name in names:
                p = getattr(layer, name)
                p.copy_(torch.from_numpy(blob[at:at + p.numel()].copy()).view_as(p))
                at += p.numel()
    if at != blob.size:
        raise ValueError("%s holds %d table bytes, the network %d" % (path, blob.size, at))
    return net
