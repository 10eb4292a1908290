#!/usr/bin/python3
"""Writes Dictaro's Whisper model folder ("LocalModel") from OpenAI's published files.

    export_whisper.py --checkpoint large-v3-turbo.pt --vocabulary multilingual.tiktoken \
                      --mel-filters mel_filters.npz OUTPUT

Runs with Debian's python3-torch 1.13 and python3-numpy and nothing else. It writes

    whisper-encoder.pt        TorchScript, frozen: forward(mel) -> audio features
    whisper-decoder.pt        TorchScript, frozen: forward (one step), cross, dimensions
    whisper-mel-filters.f32   the mel filter bank, float32 little-endian, bands x 201
    whisper-tokenizer.json    the vocabulary and the special tokens

The modules are compiled from encoder.torchscript and decoder.torchscript next to this file
(the benchmark builds its random-weight model from the same source). Before anything is
written, the exported modules are checked against a plain full-sequence Whisper computed
from the checkpoint: the encoder's output, and the decoder's scores for every position of a
token sequence fed one token at a time through the key/value cache.

    export_whisper.py --self-test OUTPUT

does the same with a small random checkpoint, vocabulary and filter bank of the real layout.
"""

import argparse
import base64
import json
import os
import sys
import tempfile

import numpy
import torch
import torch.nn.functional as F

HERE = os.path.dirname(os.path.abspath(__file__))

# The language tokens follow <|startoftranscript|> in this order (OpenAI's whisper/tokenizer.py).
LANGUAGES = (
    "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no th ur hr bg lt la "
    "mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw gl mr pa si km sn yo so af oc ka be tg "
    "sd gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha ba jw su yue"
).split()


def source(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as file:
        return file.read()


# ---------------------------------------------------------------------------------------------
# The modules


def stacked(state, prefix, layers, name):
    return torch.stack([state[f"{prefix}.blocks.{i}.{name}"] for i in range(layers)])


class Encoder(torch.jit.ScriptModule):
    def __init__(self, state, dims):
        super().__init__()
        layers = dims["n_audio_layer"]

        def put(name, value):
            setattr(self, name, torch.nn.Parameter(value.float().contiguous(), requires_grad=False))

        for name in ("conv1.weight", "conv1.bias", "conv2.weight", "conv2.bias", "ln_post.weight", "ln_post.bias"):
            put(name.replace(".", "_"), state["encoder." + name])
        put("positional_embedding", state["encoder.positional_embedding"])
        for ours, theirs in BLOCK_WEIGHTS:
            put(ours, stacked(state, "encoder", layers, theirs))
        self.heads = torch.jit.Attribute(dims["n_audio_head"], int)


class Decoder(torch.jit.ScriptModule):
    def __init__(self, state, dims):
        super().__init__()
        layers = dims["n_text_layer"]

        def put(name, value):
            setattr(self, name, torch.nn.Parameter(value.float().contiguous(), requires_grad=False))

        put("token_embedding", state["decoder.token_embedding.weight"])
        put("positional_embedding", state["decoder.positional_embedding"])
        put("ln_weight", state["decoder.ln.weight"])
        put("ln_bias", state["decoder.ln.bias"])
        for ours, theirs in BLOCK_WEIGHTS + CROSS_WEIGHTS:
            put(ours, stacked(state, "decoder", layers, theirs))
        self.heads = torch.jit.Attribute(dims["n_text_head"], int)


BLOCK_WEIGHTS = [
    ("attn_ln_weight", "attn_ln.weight"), ("attn_ln_bias", "attn_ln.bias"),
    ("query_weight", "attn.query.weight"), ("query_bias", "attn.query.bias"),
    ("key_weight", "attn.key.weight"),
    ("value_weight", "attn.value.weight"), ("value_bias", "attn.value.bias"),
    ("out_weight", "attn.out.weight"), ("out_bias", "attn.out.bias"),
    ("mlp_ln_weight", "mlp_ln.weight"), ("mlp_ln_bias", "mlp_ln.bias"),
    ("fc1_weight", "mlp.0.weight"), ("fc1_bias", "mlp.0.bias"),
    ("fc2_weight", "mlp.2.weight"), ("fc2_bias", "mlp.2.bias"),
]
CROSS_WEIGHTS = [
    ("cross_attn_ln_weight", "cross_attn_ln.weight"), ("cross_attn_ln_bias", "cross_attn_ln.bias"),
    ("cross_query_weight", "cross_attn.query.weight"), ("cross_query_bias", "cross_attn.query.bias"),
    ("cross_key_weight", "cross_attn.key.weight"),
    ("cross_value_weight", "cross_attn.value.weight"), ("cross_value_bias", "cross_attn.value.bias"),
    ("cross_out_weight", "cross_attn.out.weight"), ("cross_out_bias", "cross_attn.out.bias"),
]


def compiled(module, methods, preserved):
    module.define(source(methods))
    module.eval()
    return torch.jit.freeze(module, preserved_attrs=preserved)


# ---------------------------------------------------------------------------------------------
# The reference: Whisper over whole sequences, straight from the checkpoint


def reference_attention(state, prefix, x, memory, heads, mask):
    q = F.linear(x, state[prefix + "query.weight"], state[prefix + "query.bias"])
    k = F.linear(memory, state[prefix + "key.weight"])
    v = F.linear(memory, state[prefix + "value.weight"], state[prefix + "value.bias"])
    split = lambda t: t.view(t.shape[0], t.shape[1], heads, -1).transpose(1, 2)
    scores = split(q) @ split(k).transpose(2, 3) / (q.shape[-1] // heads) ** 0.5
    if mask is not None:
        scores = scores + mask
    merged = (scores.softmax(-1) @ split(v)).transpose(1, 2).reshape(q.shape)
    return F.linear(merged, state[prefix + "out.weight"], state[prefix + "out.bias"])


def reference_block(state, prefix, x, heads, audio=None, mask=None):
    norm = lambda t, name: F.layer_norm(t, t.shape[-1:], state[prefix + name + ".weight"], state[prefix + name + ".bias"])
    h = norm(x, "attn_ln")
    x = x + reference_attention(state, prefix + "attn.", h, h, heads, mask)
    if audio is not None:
        x = x + reference_attention(state, prefix + "cross_attn.", norm(x, "cross_attn_ln"), audio, heads, None)
    h = F.gelu(F.linear(norm(x, "mlp_ln"), state[prefix + "mlp.0.weight"], state[prefix + "mlp.0.bias"]))
    return x + F.linear(h, state[prefix + "mlp.2.weight"], state[prefix + "mlp.2.bias"])


def reference_encoder(state, dims, mel):
    x = F.gelu(F.conv1d(mel, state["encoder.conv1.weight"], state["encoder.conv1.bias"], padding=1))
    x = F.gelu(F.conv1d(x, state["encoder.conv2.weight"], state["encoder.conv2.bias"], stride=2, padding=1))
    x = x.permute(0, 2, 1) + state["encoder.positional_embedding"]
    for i in range(dims["n_audio_layer"]):
        x = reference_block(state, f"encoder.blocks.{i}.", x, dims["n_audio_head"])
    return F.layer_norm(x, x.shape[-1:], state["encoder.ln_post.weight"], state["encoder.ln_post.bias"])


def reference_decoder(state, dims, tokens, audio):
    embedding = state["decoder.token_embedding.weight"]
    x = embedding[tokens] + state["decoder.positional_embedding"][: tokens.shape[1]]
    mask = torch.full((tokens.shape[1], tokens.shape[1]), float("-inf")).triu(1)
    for i in range(dims["n_text_layer"]):
        x = reference_block(state, f"decoder.blocks.{i}.", x, dims["n_text_head"], audio, mask)
    x = F.layer_norm(x, x.shape[-1:], state["decoder.ln.weight"], state["decoder.ln.bias"])
    return x @ embedding.t()


def check(folder, state, dims, tokens):
    encoder = torch.jit.load(os.path.join(folder, "whisper-encoder.pt"))
    decoder = torch.jit.load(os.path.join(folder, "whisper-decoder.pt"))
    generator = torch.Generator().manual_seed(0)
    mel = torch.randn(1, dims["n_mels"], 2 * dims["n_audio_ctx"], generator=generator)
    with torch.no_grad():
        audio = encoder(mel)
        expected_audio = reference_encoder(state, dims, mel)
        assert audio.shape == expected_audio.shape, audio.shape
        assert torch.allclose(audio, expected_audio, atol=1e-3, rtol=1e-3), (audio - expected_audio).abs().max()

        context, layers, heads, width = decoder.dimensions().tolist()
        assert [context, layers, heads] == [dims["n_text_ctx"], dims["n_text_layer"], dims["n_text_head"]]
        assert width * heads == dims["n_text_state"]
        cross_keys, cross_values = decoder.cross(audio)
        keys = torch.zeros(layers, heads, context, width)
        values = torch.zeros(layers, heads, context, width)
        expected = reference_decoder(state, dims, tokens, audio)
        for offset in range(tokens.shape[1]):
            scores, new_keys, new_values = decoder(tokens[:, offset : offset + 1], offset, keys, values,
                                                   cross_keys, cross_values)
            keys[:, :, offset] = new_keys[:, :, 0]
            values[:, :, offset] = new_values[:, :, 0]
            assert scores.shape == (1, dims["n_vocab"]), scores.shape
            assert torch.allclose(scores[0], expected[0, offset], atol=1e-3, rtol=1e-3), \
                (offset, (scores[0] - expected[0, offset]).abs().max())


# ---------------------------------------------------------------------------------------------
# Tokenizer and filter bank


def tokenizer_json(tiktoken_path, vocabulary_size):
    ranks = {}
    with open(tiktoken_path, "rb") as file:
        for line in file:
            if line.strip():
                token, rank = line.split()
                base64.b64decode(token, validate=True)
                ranks[int(rank)] = token.decode("ascii")
    if sorted(ranks) != list(range(len(ranks))):
        sys.exit("the vocabulary's ranks are not 0 … n-1")
    tokens = [ranks[i] for i in range(len(ranks))]
    names = ["<|endoftext|>", "<|startoftranscript|>"] + [f"<|{code}|>" for code in LANGUAGES]
    names += ["<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>", "<|notimestamps|>"]
    names += [f"<|{i * 0.02:.2f}|>" for i in range(1501)]
    if len(tokens) + len(names) != vocabulary_size:
        sys.exit(f"{len(tokens)} tokens and {len(names)} special tokens do not make the model's {vocabulary_size}")
    specials = {name: len(tokens) + i for i, name in enumerate(names)}
    return json.dumps({"tokens": tokens, "specials": specials}, ensure_ascii=False, separators=(",", ":"))


# ---------------------------------------------------------------------------------------------


def export(checkpoint, tiktoken_path, filters, output):
    dims = checkpoint["dims"]
    state = {name: value.float() for name, value in checkpoint["model_state_dict"].items()}
    if dims["n_mels"] != 128 or filters.shape != (128, 201):
        sys.exit("Dictaro's front end computes 128 mel bands over 201 frequency bins")
    tokenizer = tokenizer_json(tiktoken_path, dims["n_vocab"])

    os.makedirs(output, exist_ok=True)
    # Written beside the folder's files and renamed only once everything is checked.
    with tempfile.TemporaryDirectory(dir=output) as staging:
        encoder = compiled(Encoder(state, dims), "encoder.torchscript", [])
        encoder.save(os.path.join(staging, "whisper-encoder.pt"))
        del encoder
        decoder = compiled(Decoder(state, dims), "decoder.torchscript", ["cross", "dimensions"])
        decoder.save(os.path.join(staging, "whisper-decoder.pt"))
        del decoder
        sot = dims["n_vocab"] - 1501 - 6 - len(LANGUAGES) - 1
        tokens = torch.tensor([[sot, sot + 1 + LANGUAGES.index("ru"), sot + 1 + len(LANGUAGES) + 1, 220, 1000, 2000]])
        tokens = tokens.clamp(max=dims["n_vocab"] - 1)
        check(staging, state, dims, tokens)
        filters.astype("<f4").tofile(os.path.join(staging, "whisper-mel-filters.f32"))
        with open(os.path.join(staging, "whisper-tokenizer.json"), "w", encoding="utf-8") as file:
            file.write(tokenizer)
        for name in os.listdir(staging):
            os.replace(os.path.join(staging, name), os.path.join(output, name))


def self_test(output):
    torch.manual_seed(1)
    ordinary = 256
    dims = dict(n_mels=128, n_audio_ctx=1500, n_audio_state=64, n_audio_head=4, n_audio_layer=2,
                n_vocab=ordinary + 2 + len(LANGUAGES) + 6 + 1501, n_text_ctx=448, n_text_state=64, n_text_head=4,
                n_text_layer=2)
    model = random_state_dict(dims)
    with tempfile.TemporaryDirectory() as scratch:
        tiktoken_path = os.path.join(scratch, "test.tiktoken")
        with open(tiktoken_path, "w") as file:
            for rank in range(ordinary):
                file.write(base64.b64encode(bytes([rank])).decode() + f" {rank}\n")
        filters = numpy.abs(numpy.random.default_rng(2).normal(size=(128, 201))).astype(numpy.float32) * 0.01
        export({"dims": dims, "model_state_dict": model}, tiktoken_path, filters, output)


def random_state_dict(dims):
    """A random state dict with the names and shapes of OpenAI's checkpoints."""
    state = {}

    def block(prefix, width, cross):
        parts = ["attn"] + (["cross_attn"] if cross else [])
        for part in parts:
            state[f"{prefix}{part}_ln.weight"] = 1 + 0.1 * torch.randn(width)
            state[f"{prefix}{part}_ln.bias"] = 0.1 * torch.randn(width)
            for name in ("query", "key", "value", "out"):
                state[f"{prefix}{part}.{name}.weight"] = torch.randn(width, width) / width ** 0.5
                if name != "key":
                    state[f"{prefix}{part}.{name}.bias"] = 0.1 * torch.randn(width)
        state[f"{prefix}mlp_ln.weight"] = 1 + 0.1 * torch.randn(width)
        state[f"{prefix}mlp_ln.bias"] = 0.1 * torch.randn(width)
        state[f"{prefix}mlp.0.weight"] = torch.randn(4 * width, width) / width ** 0.5
        state[f"{prefix}mlp.0.bias"] = 0.1 * torch.randn(4 * width)
        state[f"{prefix}mlp.2.weight"] = torch.randn(width, 4 * width) / (4 * width) ** 0.5
        state[f"{prefix}mlp.2.bias"] = 0.1 * torch.randn(width)

    a, t = dims["n_audio_state"], dims["n_text_state"]
    state["encoder.conv1.weight"] = torch.randn(a, dims["n_mels"], 3) / (3 * dims["n_mels"]) ** 0.5
    state["encoder.conv1.bias"] = 0.1 * torch.randn(a)
    state["encoder.conv2.weight"] = torch.randn(a, a, 3) / (3 * a) ** 0.5
    state["encoder.conv2.bias"] = 0.1 * torch.randn(a)
    state["encoder.positional_embedding"] = torch.randn(dims["n_audio_ctx"], a) * 0.1
    for i in range(dims["n_audio_layer"]):
        block(f"encoder.blocks.{i}.", a, False)
    state["encoder.ln_post.weight"] = torch.ones(a)
    state["encoder.ln_post.bias"] = torch.zeros(a)
    state["decoder.token_embedding.weight"] = torch.randn(dims["n_vocab"], t)
    state["decoder.positional_embedding"] = torch.randn(dims["n_text_ctx"], t) * 0.1
    for i in range(dims["n_text_layer"]):
        block(f"decoder.blocks.{i}.", t, True)
    state["decoder.ln.weight"] = torch.ones(t)
    state["decoder.ln.bias"] = torch.zeros(t)
    return state


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output")
    parser.add_argument("--checkpoint", help="OpenAI's checkpoint, e.g. large-v3-turbo.pt")
    parser.add_argument("--vocabulary", help="OpenAI's multilingual.tiktoken")
    parser.add_argument("--mel-filters", help="OpenAI's mel_filters.npz")
    parser.add_argument("--self-test", action="store_true")
    arguments = parser.parse_args()
    torch.set_grad_enabled(False)
    if arguments.self_test:
        self_test(arguments.output)
        return
    if not (arguments.checkpoint and arguments.vocabulary and arguments.mel_filters):
        parser.error("--checkpoint, --vocabulary and --mel-filters are needed")
    checkpoint = torch.load(arguments.checkpoint, map_location="cpu")
    filters = numpy.load(arguments.mel_filters)["mel_128"]
    export(checkpoint, arguments.vocabulary, filters, arguments.output)


if __name__ == "__main__":
    main()
