#!/usr/bin/python3
"""Trains the development GigaAM model: a small CTC recogniser for Russian speech
synthesised by espeak-ng over the word list next to this script.

Writes the complete GigaAM model folder (window, filter bank, vocabulary and the
TorchScript model "gigaam_v3_e2e.pt") and measures exact-sentence accuracy on the
held-out sentences, decoded the way the application's engine decodes.

Uses only Debian packages: python3-torch 1.13, python3-numpy, espeak-ng and sox.
Run it through tools/train_dev_gigaam.sh, which fixes the hash seed and the
thread counts so that two runs give byte-identical files.
"""

import argparse
import hashlib
import json
import math
import os
import random
import subprocess
import sys
import time
from multiprocessing import Pool
from typing import List, Tuple

# TorchScript writes constants in Python's hash order; a fixed seed keeps the
# saved model byte-identical between runs.
# OpenMP threads that wait passively and single-threaded BLAS calls keep the
# training usable on a machine that is busy with other work; spinning threads
# of both libraries make it many times slower there.
if os.environ.get("PYTHONHASHSEED") != "0":
    os.environ["PYTHONHASHSEED"] = "0"
    os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")
    os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
    os.execv(sys.executable, [sys.executable] + sys.argv)

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as tf

HERE = os.path.dirname(os.path.abspath(__file__))
WORDS_FILE = os.path.join(HERE, "dev_gigaam_words.txt")
HELDOUT_FILE = os.path.join(HERE, "dev_gigaam_heldout.txt")

SAMPLE_RATE = 16000
FRAME = 320
HOP = 160
BINS = 161
BANDS = 64
MAX_FRAMES = 2499
CLASSES = 257
BLANK = 256
FILL = np.float32(-20.7232666015625)  # single-precision ln(1e-9)
MEL_FLOOR = np.float32(1e-9)
MEL_CEIL = np.float32(1e9)
TWO_PI = 6.283185307179586
SPACE = "\u2581"

VOICES = ["ru"] * 8 + [
    "ru+m1", "ru+m2", "ru+m3", "ru+m4", "ru+m5", "ru+m6", "ru+m7", "ru+m8",
    "ru+f1", "ru+f2", "ru+f3", "ru+f4", "ru+f5",
    "ru+klatt", "ru+klatt2", "ru+klatt3",
    "ru+max", "ru+steph", "ru+david", "ru+edward", "ru+paul", "ru+robert",
    "ru+linda", "ru+iven",
]


# ----------------------------------------------------------------------------
# Front end: the engine's own arithmetic, in single precision throughout.

def hann_window() -> np.ndarray:
    i = np.arange(FRAME, dtype=np.float64)
    return (0.5 - 0.5 * np.cos(TWO_PI * i / FRAME)).astype(np.float32)


def mel_filter_bank() -> np.ndarray:
    """Triangular HTK-scale filters from 0 to 8 kHz without area normalisation,
    laid out bin-major: [161 bins, 64 bands]."""
    freqs = np.linspace(0.0, SAMPLE_RATE / 2, BINS)
    to_mel = lambda f: 2595.0 * np.log10(1.0 + f / 700.0)
    mels = np.linspace(to_mel(0.0), to_mel(SAMPLE_RATE / 2), BANDS + 2)
    points = 700.0 * (10.0 ** (mels / 2595.0) - 1.0)
    widths = np.diff(points)
    slopes = points[None, :] - freqs[:, None]
    down = -slopes[:, :-2] / widths[:-1]
    up = slopes[:, 2:] / widths[1:]
    return np.maximum(0.0, np.minimum(down, up)).astype(np.float32)


def dft_tables() -> Tuple[np.ndarray, np.ndarray]:
    k = np.arange(BINS, dtype=np.float64)[:, None]
    n = np.arange(FRAME, dtype=np.float64)[None, :]
    angle = ((k * TWO_PI) * n) / FRAME
    return np.cos(angle).astype(np.float32), np.sin(angle).astype(np.float32)


class FrontEnd:
    def __init__(self, window: np.ndarray, filters: np.ndarray):
        self.window = window
        self.filters = filters
        self.cosine, self.sine = dft_tables()

    def frame_count(self, samples: int) -> int:
        if samples < FRAME:
            return 0
        return min((samples - FRAME) // HOP, MAX_FRAMES - 1) + 1

    def features(self, piece: np.ndarray) -> np.ndarray:
        """Log-mel features [64, F] of one piece of at most 25 s."""
        count = self.frame_count(len(piece))
        index = HOP * np.arange(count)[:, None] + np.arange(FRAME)[None, :]
        frames = piece.astype(np.float32)[index] * self.window
        re = frames @ self.cosine.T
        im = frames @ self.sine.T
        power = re * re + im * im
        mel = power @ self.filters
        with np.errstate(divide="ignore"):
            logs = np.log(np.minimum(mel, MEL_CEIL))
        out = np.where(mel >= MEL_FLOOR, logs, FILL).astype(np.float32)
        return np.ascontiguousarray(out.T)

    def engine_input(self, piece: np.ndarray) -> Tuple[np.ndarray, int]:
        """The engine's model input: [1, 64, 2499] with the fill value after F."""
        feats = self.features(piece)
        full = np.full((1, BANDS, MAX_FRAMES), FILL, dtype=np.float32)
        full[0, :, : feats.shape[1]] = feats
        return full, feats.shape[1]


# ----------------------------------------------------------------------------
# Texts and tokens.

def read_lines(path: str) -> List[str]:
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip()]


def make_sentences(words: List[str], heldout: List[str], count: int, seed: int) -> List[str]:
    rng = random.Random(seed)
    banned = set(heldout)
    lengths = [1, 2, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 7, 8]
    seen = set()
    out = []
    while len(out) < count:
        text = " ".join(rng.choice(words) for _ in range(rng.choice(lengths)))
        if text in banned or text in seen:
            continue
        seen.add(text)
        out.append(text)
    return out


class Tokens:
    """Byte-pair pieces over letters, with "▁" opening every word as the
    engine's decoder expects. Entry 0 is never emitted; 1..255 are pieces."""

    def __init__(self, pieces: List[str], merges: List[Tuple[str, str]]):
        self.pieces = pieces
        self.ids = {p: i for i, p in enumerate(pieces)}
        self.rank = {m: r for r, m in enumerate(merges)}

    @staticmethod
    def learn(sentences: List[str], size: int = 255, longest: int = 5) -> "Tokens":
        counts = {}
        for s in sentences:
            for w in s.split():
                counts[w] = counts.get(w, 0) + 1
        symbols = sorted({SPACE} | {c for w in counts for c in w})
        words = {w: [SPACE] + list(w) for w in counts}
        merges = []
        pieces = list(symbols)
        while len(pieces) < size:
            pairs = {}
            for w, seq in words.items():
                for a, b in zip(seq, seq[1:]):
                    if len(a) + len(b) <= longest:
                        pairs[(a, b)] = pairs.get((a, b), 0) + counts[w]
            if not pairs:
                break
            best = min(pairs, key=lambda p: (-pairs[p], p))
            merges.append(best)
            pieces.append(best[0] + best[1])
            for w, seq in words.items():
                words[w] = Tokens._merge(seq, best)
        if len(pieces) != size:
            raise SystemExit(f"only {len(pieces)} pieces; raise the piece length limit")
        return Tokens(["<unk>"] + pieces, merges)

    @staticmethod
    def _merge(seq: List[str], pair: Tuple[str, str]) -> List[str]:
        out, i = [], 0
        while i < len(seq):
            if i + 1 < len(seq) and (seq[i], seq[i + 1]) == pair:
                out.append(seq[i] + seq[i + 1])
                i += 2
            else:
                out.append(seq[i])
                i += 1
        return out

    def encode(self, text: str) -> List[int]:
        ids = []
        for w in text.split():
            seq = [SPACE] + list(w)
            while True:
                ranked = [(self.rank.get(p, math.inf), i) for i, p in enumerate(zip(seq, seq[1:]))]
                r, i = min(ranked, default=(math.inf, -1))
                if r == math.inf:
                    break
                seq = seq[:i] + [seq[i] + seq[i + 1]] + seq[i + 2:]
            ids.extend(self.ids[p] for p in seq)
        return ids


def greedy_decode(scores: np.ndarray, length: int, vocabulary: List[str]) -> str:
    """The engine's decoding of one piece: argmax with the lowest index winning
    ties, CTC collapse over ids 1..255, "▁" to spaces, trimmed."""
    frames = 0 if length < 0 else min(length, scores.shape[0])
    text, prev = [], -1
    for t in range(frames):
        best, best_score = BLANK, -math.inf
        for j in range(CLASSES):
            s = float(scores[t, j])
            if best_score < s:
                best, best_score = j, s
        if best != prev and 1 <= best <= 255 and best < len(vocabulary):
            text.append(vocabulary[best])
        prev = best
    return "".join(text).replace(SPACE, " ").strip()


# ----------------------------------------------------------------------------
# Speech synthesis.

def synthesise(text: str, voice: str, speed: int, pitch: int) -> np.ndarray:
    speak = subprocess.run(
        ["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch), "--stdout", text],
        check=True, capture_output=True)
    # -D: sox would otherwise dither with random noise and break reproducibility.
    convert = subprocess.run(
        ["sox", "-D", "-t", "wav", "-", "-t", "raw", "-e", "float", "-b", "32",
         "-r", str(SAMPLE_RATE), "-c", "1", "-"],
        input=speak.stdout, check=True, capture_output=True)
    return np.frombuffer(convert.stdout, dtype="<f4").copy()


def to_pcm16(x: np.ndarray) -> np.ndarray:
    """What a 16-bit recording gives back to the engine."""
    return (np.clip(np.round(x * 32768.0), -32768, 32767) / 32768.0).astype(np.float32)


def render(job) -> np.ndarray:
    """One training utterance: espeak-ng with a random voice, speed and pitch,
    then random level, surrounding silence and faint noise."""
    index, text, seed, plain = job
    rng = np.random.default_rng([seed, index])
    if plain:
        voice, speed, pitch = "ru", 175, 50
    else:
        voice = VOICES[rng.integers(len(VOICES))]
        speed = 175 if rng.random() < 0.3 else int(rng.integers(135, 216))
        pitch = 50 if rng.random() < 0.3 else int(rng.integers(25, 76))
    x = synthesise(text, voice, speed, pitch)
    if not plain:
        # espeak-ng starts speaking at sample 0; recordings may or may not.
        lead = 0 if rng.random() < 0.45 else int(rng.integers(0, int(0.6 * SAMPLE_RATE)))
        tail = int(rng.integers(0, int(0.5 * SAMPLE_RATE)))
        x = np.concatenate([np.zeros(lead, np.float32), x, np.zeros(tail, np.float32)])
        x = x * np.float32(10.0 ** (rng.uniform(-24.0, 2.0) / 20.0))
        if rng.random() < 0.5:
            x = x + rng.normal(0.0, 10.0 ** rng.uniform(-4.5, -2.5), len(x)).astype(np.float32)
    return to_pcm16(x)


_front = None


def _init_worker(window, filters):
    global _front
    _front = FrontEnd(window, filters)


def render_features(job) -> np.ndarray:
    return _front.features(render(job))


# ----------------------------------------------------------------------------
# The model.

class DevGigaAM(nn.Module):
    """Convolutional 4x subsampling and a bidirectional LSTM stack with a CTC head."""

    def __init__(self, mean: np.ndarray, std: np.ndarray, width: int = 256,
                 hidden: int = 192, layers: int = 3):
        super().__init__()
        self.register_buffer("mean", torch.from_numpy(mean).view(1, BANDS, 1))
        self.register_buffer("scale", torch.from_numpy(1.0 / std).view(1, BANDS, 1))
        self.conv1 = nn.Conv1d(BANDS, width, 5, stride=2, padding=2)
        self.conv2 = nn.Conv1d(width, width, 5, stride=2, padding=2)
        self.lstm = nn.LSTM(width, hidden, layers, batch_first=True, bidirectional=True)
        self.head = nn.Linear(2 * hidden, CLASSES)

    @staticmethod
    def subsampled(lengths: torch.Tensor) -> torch.Tensor:
        once = torch.div(lengths - 1, 2, rounding_mode="floor") + 1
        return torch.div(once - 1, 2, rounding_mode="floor") + 1

    @staticmethod
    def mask(x: torch.Tensor, lengths: torch.Tensor) -> torch.Tensor:
        keep = torch.arange(x.size(2)).view(1, 1, -1) < lengths.view(-1, 1, 1)
        return x * keep.to(x.dtype)

    def encode(self, x: torch.Tensor, lengths: torch.Tensor) -> torch.Tensor:
        # Frames past a length are zeroed so that padding in a batch looks like
        # the convolution's own zero padding at the end of a single utterance.
        x = self.mask((x - self.mean) * self.scale, lengths)
        x = self.mask(tf.silu(self.conv1(x)), torch.div(lengths - 1, 2, rounding_mode="floor") + 1)
        x = tf.silu(self.conv2(x))
        return x.transpose(1, 2).contiguous()

    def forward(self, x: torch.Tensor, lengths: torch.Tensor) -> torch.Tensor:
        # No packed sequences: their backward pass is very slow on the CPU, and
        # batches of utterances of nearly equal length carry little padding.
        h, _ = self.lstm(self.encode(x, lengths))
        return tf.log_softmax(self.head(h), dim=-1)


class ExportedGigaAM(nn.Module):
    """The module contract of the model folder: features [1, 64, 2499] float32 and
    feature_lengths [1] int32 in; log-probabilities [1, T, 257] and the number of
    valid output frames [1] int32 out. Only the valid frames are run."""

    def __init__(self, core: DevGigaAM):
        super().__init__()
        self.core = core

    def forward(self, features: torch.Tensor, feature_lengths: torch.Tensor) -> Tuple[torch.Tensor, torch.Tensor]:
        n = int(feature_lengths[0])
        n = max(1, min(n, features.size(2)))
        lengths = torch.full([1], n, dtype=torch.long)
        h = self.core.encode(features[:1, :, :n].contiguous(), lengths)
        h, _ = self.core.lstm(h)
        scores = torch.log_softmax(self.core.head(h), dim=-1)
        return scores, torch.full([1], scores.size(1), dtype=torch.int32)


# ----------------------------------------------------------------------------
# Stages.

def write_front_end_files(out: str) -> Tuple[np.ndarray, np.ndarray]:
    window, filters = hann_window(), mel_filter_bank()
    window.astype("<f4").tofile(os.path.join(out, "gigaam-window.f32"))
    filters.astype("<f4").tofile(os.path.join(out, "gigaam-melfb.f32"))
    return window, filters


def build_features(work: str, sentences: List[str], seed: int, window, filters, jobs: int):
    path = os.path.join(work, f"features-{len(sentences)}-{seed}.npz")
    digest = hashlib.sha256("\n".join(sentences).encode()).hexdigest()
    if os.path.exists(path):
        data = np.load(path)
        if str(data["digest"]) == digest:
            return list(np.split(data["feats"], np.cumsum(data["lengths"])[:-1], axis=1))
    started = time.time()
    tasks = [(i, s, seed, False) for i, s in enumerate(sentences)]
    with Pool(jobs, initializer=_init_worker, initargs=(window, filters)) as pool:
        feats = pool.map(render_features, tasks, chunksize=64)
    print(f"synthesised {len(feats)} utterances in {time.time() - started:.0f} s", flush=True)
    lengths = np.array([f.shape[1] for f in feats])
    np.savez(path, feats=np.concatenate(feats, axis=1), lengths=lengths, digest=digest)
    return feats


def batches(lengths: np.ndarray, frames_per_batch: int, rng: np.random.Generator):
    order = np.argsort(lengths + rng.uniform(0, 8, len(lengths)), kind="stable")
    out, current, longest = [], [], 0
    for i in order:
        longest2 = max(longest, lengths[i])
        if current and longest2 * (len(current) + 1) > frames_per_batch:
            out.append(current)
            current, longest2 = [], lengths[i]
        current.append(i)
        longest = longest2
    if current:
        out.append(current)
    rng.shuffle(out)
    return out


def spec_augment(x: torch.Tensor, lengths: torch.Tensor, mean: torch.Tensor, g: torch.Generator):
    x = x.clone()
    for b in range(x.size(0)):
        for _ in range(2):
            w = int(torch.randint(0, 9, (1,), generator=g))
            f0 = int(torch.randint(0, BANDS - w + 1, (1,), generator=g))
            x[b, f0:f0 + w, :] = mean[0, f0:f0 + w, :]
        n = int(lengths[b])
        for _ in range(2):
            w = int(torch.randint(0, min(16, max(1, n // 8)) + 1, (1,), generator=g))
            t0 = int(torch.randint(0, max(1, n - w + 1), (1,), generator=g))
            x[b, :, t0:t0 + w] = mean[0]
    return x


def train(model: DevGigaAM, feats, targets, epochs: int, seed: int, lr: float):
    lengths = np.array([f.shape[1] for f in feats])
    rng = np.random.default_rng(seed)
    g = torch.Generator().manual_seed(seed)
    ctc = nn.CTCLoss(blank=BLANK, zero_infinity=True)
    opt = torch.optim.AdamW(model.parameters(), lr=lr, weight_decay=1e-2)
    plan = [batches(lengths, 12000, rng) for _ in range(epochs)]
    total = sum(len(p) for p in plan)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=lr, total_steps=total, pct_start=0.15)
    step, started = 0, time.time()
    for epoch in range(epochs):
        model.train()
        losses = []
        for idx in plan[epoch]:
            n = max(lengths[i] for i in idx)
            x = torch.full((len(idx), BANDS, n), float(FILL))
            for j, i in enumerate(idx):
                x[j, :, : lengths[i]] = torch.from_numpy(feats[i])
            xl = torch.tensor([lengths[i] for i in idx])
            x = spec_augment(x, xl, model.mean, g)
            ys = [torch.tensor(targets[i]) for i in idx]
            yl = torch.tensor([len(y) for y in ys])
            logp = model(x, xl)
            loss = ctc(logp.transpose(0, 1), torch.cat(ys), model.subsampled(xl), yl)
            opt.zero_grad()
            loss.backward()
            nn.utils.clip_grad_norm_(model.parameters(), 5.0)
            opt.step()
            sched.step()
            step += 1
            losses.append(float(loss))
            if step % 50 == 0:
                print(f"  step {step}/{total}: loss {np.mean(losses[-50:]):.4f}, "
                      f"{time.time() - started:.0f} s", flush=True)
        print(f"epoch {epoch + 1}/{epochs}: loss {np.mean(losses):.4f}, "
              f"{time.time() - started:.0f} s", flush=True)
    return time.time() - started


def evaluate(module, front: FrontEnd, vocabulary: List[str], sentences: List[str],
             seed: int, plain: bool, jobs: int):
    with Pool(jobs) as pool:
        audio = pool.map(render, [(100000 + i, s, seed, plain) for i, s in enumerate(sentences)])
    right, misses, times = 0, [], []
    for text, x in zip(sentences, audio):
        full, count = front.engine_input(x)
        started = time.perf_counter()
        with torch.no_grad():
            scores, length = module(torch.from_numpy(full), torch.tensor([count], dtype=torch.int32))
        times.append((time.perf_counter() - started, len(x) / SAMPLE_RATE))
        got = greedy_decode(scores[0].numpy(), int(length[0]), vocabulary)
        if got == text:
            right += 1
        else:
            misses.append((text, got))
    return right, misses, times


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", required=True, help="model folder to write")
    ap.add_argument("--work", required=True, help="folder for cached features")
    ap.add_argument("--sentences", type=int, default=12000)
    ap.add_argument("--epochs", type=int, default=10)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--jobs", type=int, default=6, help="parallel synthesis processes")
    ap.add_argument("--evaluate-only", action="store_true", help="test the model already in --out")
    ap.add_argument("--resume", help="continue training the weights of this TorchScript model")
    ap.add_argument("--stage", type=int, default=1, help="training stage; seeds the batch order")
    args = ap.parse_args()

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.work, exist_ok=True)

    words = read_lines(WORDS_FILE)
    heldout = read_lines(HELDOUT_FILE)
    unknown = sorted({w for s in heldout for w in s.split()} - set(words))
    if unknown:
        raise SystemExit(f"held-out sentences use words outside the list: {unknown}")
    sentences = make_sentences(words, heldout, args.sentences, args.seed)
    tokens = Tokens.learn(sentences)

    window, filters = write_front_end_files(args.out)
    with open(os.path.join(args.out, "gigaam-vocab.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(p + "\n" for p in tokens.pieces))
    front = FrontEnd(window, filters)
    model_path = os.path.join(args.out, "gigaam_v3_e2e.pt")

    report = {}
    if not args.evaluate_only:
        feats = build_features(args.work, sentences, args.seed, window, filters, args.jobs)
        valid = np.concatenate(feats, axis=1)
        valid = np.where(valid == FILL, np.nan, valid)
        mean = np.nanmean(valid, axis=1).astype(np.float32)
        std = np.nanstd(valid, axis=1).astype(np.float32)
        del valid
        targets = [tokens.encode(s) for s in sentences]
        model = DevGigaAM(mean, std)
        if args.resume:
            saved = torch.jit.load(args.resume).state_dict()
            model.load_state_dict({k[len("core."):]: v for k, v in saved.items()})
        params = sum(p.numel() for p in model.parameters())
        print(f"{len(words)} words, {len(sentences)} sentences, {params} parameters", flush=True)
        order_seed = args.seed if args.stage == 1 else args.seed + 1000 * args.stage
        seconds = train(model, feats, targets, args.epochs, order_seed, args.lr)
        model.eval()
        scripted = torch.jit.script(ExportedGigaAM(model))
        scripted.save(model_path)
        report.update(parameters=params, training_seconds=round(seconds))

    module = torch.jit.load(model_path)
    module.eval()
    vocabulary = open(os.path.join(args.out, "gigaam-vocab.txt"), encoding="utf-8").read().split("\n")
    for name, plain in (("default voice", True), ("training voices", False)):
        right, misses, times = evaluate(module, front, vocabulary, heldout, args.seed, plain, args.jobs)
        per5 = 1000 * np.mean([t / d * 5 for t, d in times])
        print(f"{name}: {right}/{len(heldout)} exact; forward {per5:.1f} ms per 5 s of speech")
        for want, got in misses:
            print(f"  want: {want}\n  got:  {got}")
        report[name] = {"exact": right, "of": len(heldout), "ms_per_5s": round(per5, 1)}
    report["model_bytes"] = os.path.getsize(model_path)
    print(json.dumps(report, ensure_ascii=False))


if __name__ == "__main__":
    main()
