#pragma once

// A Parakeet model folder of TDT 0.6B v3's shape with random weights, for the benchmarks: the
// four modules of docs/models.md as NeMo's modules script, frozen as a release ships them.
// - Preprocessor: the published front end (tools/ParakeetPreprocessor.h), 128 bands.
// - Encoder: FastConformer, 24 layers of width 1024 with 8 heads, feed-forward 4096,
//   relative-position attention with its masks, a convolution module with a depthwise
//   convolution of kernel 9 and batch normalisation; before it the depthwise-separable
//   2-D convolutions (256 channels) that take 8 feature frames to one encoder frame. About
//   600 M parameters.
// - Decoder: the prediction network, an embedding of 8193 ids and a two-layer LSTM of 640.
// - Joint: encoder and decoder projections to 640, ReLU, and 8193 token and 5 duration scores.
// The joint is steered so that a recording costs what speech of its length would: one hidden
// unit, which only the encoder frame feeds, carries the blank's score, so that about half the
// frames it is asked about read as a blank and the rest as a token; duration 2 always wins.
// A 30 s recording then costs about 190 joint calls and half as many tokens and decoder
// steps (about 3 tokens a second, as speech gives). The vocabulary's tokens are words "▁t<id>".
//
// The float32 modules take about 2.5 GB of memory and as much temporary disk space.

#include <torch/script.h>

#include "../tools/ParakeetPreprocessor.h"
#include "GigaAMBenchModel.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ParakeetShape {
inline constexpr int mels = 128;
inline constexpr int channels = 256; // of the subsampling convolutions
inline constexpr std::int64_t width = 1024;
inline constexpr int heads = 8;
inline constexpr int layers = 24;
inline constexpr int kernel = 9;
inline constexpr int positions = 5000;
inline constexpr std::int64_t decoderWidth = 640;
inline constexpr std::int64_t jointWidth = 640;
inline constexpr std::int64_t tokens = 8192; // text tokens; the blank is the next id
inline constexpr std::int64_t durations = 5;
} // namespace ParakeetShape

class ParakeetBenchFolder {
public:
    explicit ParakeetBenchFolder(int layers = ParakeetShape::layers)
    {
        if (!m_directory.isValid())
            throw std::runtime_error("no temporary folder");
        torch::manual_seed(3);
        writePreprocessor();
        writeEncoder(layers);
        writeDecoder();
        writeJoint();
        writeVocabulary();
    }

    QString path() const { return m_directory.path(); }

private:
    static void parameter(torch::jit::Module& module, const std::string& name, std::vector<std::int64_t> shape,
        double scale)
    {
        module.register_parameter(name, torch::randn(shape) * scale, false);
    }

    static void constant(torch::jit::Module& module, const std::string& name, std::vector<std::int64_t> shape, float value)
    {
        module.register_parameter(name, torch::full(shape, value), false);
    }

    void save(torch::jit::Module module, const char* name) const
    {
        module.eval();
        torch::jit::freeze(module).save(QFile::encodeName(QDir(m_directory.path()).filePath(QString::fromLatin1(name))).toStdString());
    }

    void writePreprocessor() const
    {
        using namespace ParakeetShape;
        torch::jit::Module module("Preprocessor");
        // Triangular bands spread evenly over the 257 bins, and a Hann window.
        at::Tensor filters = torch::zeros({mels, 257});
        for (int band = 0; band < mels; ++band)
            for (int bin = 0; bin < 257; ++bin) {
                const double weight = 1.0 - std::abs(bin - (1.0 + band * 2.0)) / 2.0;
                if (weight > 0)
                    filters[band][bin] = weight;
            }
        module.register_buffer("filterbank", filters);
        module.register_buffer("window", torch::hann_window(400, false));
        module.define(parakeetPreprocessorSource());
        save(module, "Preprocessor.pt");
    }

    static torch::jit::Module layer(int index)
    {
        using namespace ParakeetShape;
        const std::int64_t head = width / heads;
        const double in = 1.0 / std::sqrt(double(width));
        // The blocks add little to the residual stream, so that encoder frames stay as
        // different from each other as the sounds they come from.
        const double out = 0.05 / std::sqrt(double(4 * width));
        torch::jit::Module module("FastConformerLayer" + std::to_string(index));
        for (const std::string ff : {"ff1", "ff2"}) {
            parameter(module, ff + "_w1", {4 * width, width}, in);
            constant(module, ff + "_b1", {4 * width}, 0.0f);
            parameter(module, ff + "_w2", {width, 4 * width}, out);
            constant(module, ff + "_b2", {width}, 0.0f);
        }
        for (const std::string name : {"q", "k", "v"}) {
            parameter(module, name + "_w", {width, width}, in);
            constant(module, name + "_b", {width}, 0.0f);
        }
        parameter(module, "out_w", {width, width}, out);
        constant(module, "out_b", {width}, 0.0f);
        parameter(module, "pos_w", {width, width}, in);
        parameter(module, "pos_bias_u", {heads, head}, 0.02);
        parameter(module, "pos_bias_v", {heads, head}, 0.02);
        parameter(module, "pw1_w", {2 * width, width, 1}, in);
        constant(module, "pw1_b", {2 * width}, 0.0f);
        parameter(module, "dw_w", {width, 1, kernel}, 1.0 / std::sqrt(double(kernel)));
        constant(module, "dw_b", {width}, 0.0f);
        constant(module, "bn_w", {width}, 1.0f);
        constant(module, "bn_b", {width}, 0.0f);
        module.register_buffer("bn_mean", torch::zeros({width}));
        module.register_buffer("bn_var", torch::ones({width}));
        parameter(module, "pw2_w", {width, width, 1}, out);
        constant(module, "pw2_b", {width}, 0.0f);
        for (const std::string norm : {"ff1_norm", "att_norm", "conv_norm", "ff2_norm", "out_norm"}) {
            constant(module, norm + "_w", {width}, 1.0f);
            constant(module, norm + "_b", {width}, 0.0f);
        }
        std::string code = R"(
def feed_forward(self, x, w1, b1, w2, b2):
    return torch.linear(torch.silu(torch.linear(x, w1, b1)), w2, b2)

def rel_shift(self, x):
    b = x.size(0)
    h = x.size(1)
    qlen = x.size(2)
    pos_len = x.size(3)
    x = torch.constant_pad_nd(x, [1, 0], 0.0)
    x = x.view(b, h, -1, qlen)
    return x[:, :, 1:].view(b, h, qlen, pos_len)

def forward(self, x, pos_emb, att_mask, pad_mask):
    residual = x
    y = torch.layer_norm(x, [WIDTH], self.ff1_norm_w, self.ff1_norm_b, 1e-5, False)
    residual = residual + 0.5 * self.feed_forward(y, self.ff1_w1, self.ff1_b1, self.ff1_w2, self.ff1_b2)

    y = torch.layer_norm(residual, [WIDTH], self.att_norm_w, self.att_norm_b, 1e-5, False)
    b = y.size(0)
    q = torch.linear(y, self.q_w, self.q_b).view(b, -1, HEADS, HEAD)
    k = torch.linear(y, self.k_w, self.k_b).view(b, -1, HEADS, HEAD).transpose(1, 2)
    v = torch.linear(y, self.v_w, self.v_b).view(b, -1, HEADS, HEAD).transpose(1, 2)
    p = torch.linear(pos_emb, self.pos_w).view(pos_emb.size(0), -1, HEADS, HEAD).transpose(1, 2)
    q_with_bias_u = (q + self.pos_bias_u).transpose(1, 2)
    q_with_bias_v = (q + self.pos_bias_v).transpose(1, 2)
    matrix_bd = self.rel_shift(torch.matmul(q_with_bias_v, p.transpose(-2, -1)))
    matrix_ac = torch.matmul(q_with_bias_u, k.transpose(-2, -1))
    matrix_bd = matrix_bd[:, :, :, :matrix_ac.size(-1)]
    scores = (matrix_ac + matrix_bd) / SCALE
    mask = att_mask.unsqueeze(1)
    scores = scores.masked_fill(mask, -10000.0)
    attention = torch.softmax(scores, -1).masked_fill(mask, 0.0)
    y = torch.matmul(attention, v).transpose(1, 2).reshape(b, -1, WIDTH)
    residual = residual + torch.linear(y, self.out_w, self.out_b)

    y = torch.layer_norm(residual, [WIDTH], self.conv_norm_w, self.conv_norm_b, 1e-5, False).transpose(1, 2)
    y = torch.glu(torch.conv1d(y, self.pw1_w, self.pw1_b), 1)
    y = y.masked_fill(pad_mask.unsqueeze(1), 0.0)
    y = torch.conv1d(y, self.dw_w, self.dw_b, [1], [PADDING], [1], WIDTH)
    y = torch.batch_norm(y, self.bn_w, self.bn_b, self.bn_mean, self.bn_var, False, 0.1, 1e-5, False)
    y = torch.conv1d(torch.silu(y), self.pw2_w, self.pw2_b)
    residual = residual + y.transpose(1, 2)

    y = torch.layer_norm(residual, [WIDTH], self.ff2_norm_w, self.ff2_norm_b, 1e-5, False)
    residual = residual + 0.5 * self.feed_forward(y, self.ff2_w1, self.ff2_b1, self.ff2_w2, self.ff2_b2)
    return torch.layer_norm(residual, [WIDTH], self.out_norm_w, self.out_norm_b, 1e-5, False)
)";
        using GigaAMBenchModel::replaced;
        code = replaced(code, "WIDTH", std::to_string(width));
        code = replaced(code, "HEADS", std::to_string(heads));
        code = replaced(code, "HEAD", std::to_string(head));
        code = replaced(code, "SCALE", std::to_string(std::sqrt(double(head))));
        code = replaced(code, "PADDING", std::to_string(kernel / 2));
        module.define(code);
        return module;
    }

    // Sines and cosines of the relative positions 4999 down to −4999, [1, 9999, width].
    static at::Tensor relativePositions()
    {
        using namespace ParakeetShape;
        const at::Tensor position = torch::arange(positions - 1, -positions, -1, at::kFloat).unsqueeze(1);
        const at::Tensor frequencies = torch::exp(torch::arange(0, width, 2, at::kFloat) * (-std::log(10000.0) / double(width)));
        at::Tensor table = torch::zeros({2 * positions - 1, width});
        table.slice(1, 0, width, 2).copy_(torch::sin(position * frequencies));
        table.slice(1, 1, width, 2).copy_(torch::cos(position * frequencies));
        return table.unsqueeze(0);
    }

    void writeEncoder(int layers) const
    {
        using namespace ParakeetShape;
        const std::int64_t c = channels;
        torch::jit::Module module("Encoder");
        parameter(module, "c0_w", {c, 1, 3, 3}, 1.0 / 3);
        constant(module, "c0_b", {c}, 0.0f);
        for (const std::string n : {"1", "3"}) {
            parameter(module, "c" + n + "_w", {c, 1, 3, 3}, 1.0 / 3);
            constant(module, "c" + n + "_b", {c}, 0.0f);
        }
        for (const std::string n : {"2", "4"}) {
            parameter(module, "c" + n + "_w", {c, c, 1, 1}, 1.0 / std::sqrt(double(c)));
            constant(module, "c" + n + "_b", {c}, 0.0f);
        }
        parameter(module, "sub_w", {width, c * (mels / 8)}, 1.0 / std::sqrt(double(c * (mels / 8))));
        constant(module, "sub_b", {width}, 0.0f);
        module.register_buffer("pe", relativePositions());
        std::string calls;
        for (int i = 0; i < layers; ++i) {
            module.register_module("layer" + std::to_string(i), layer(i));
            calls += "    x = self.layer" + std::to_string(i) + ".forward(x, pos_emb, att_mask, pad_mask)\n";
        }
        // Dtype numbers stand for names C++-compiled scripts cannot use: 6 float, 4 int64.
        std::string code = R"(
def forward(self, mel, mel_length):
    x = mel.transpose(1, 2).unsqueeze(1)
    x = torch.relu(torch.conv2d(x, self.c0_w, self.c0_b, [2, 2], [1, 1]))
    x = torch.conv2d(x, self.c1_w, self.c1_b, [2, 2], [1, 1], [1, 1], CHANNELS)
    x = torch.relu(torch.conv2d(x, self.c2_w, self.c2_b))
    x = torch.conv2d(x, self.c3_w, self.c3_b, [2, 2], [1, 1], [1, 1], CHANNELS)
    x = torch.relu(torch.conv2d(x, self.c4_w, self.c4_b))
    b = x.size(0)
    t = x.size(2)
    x = torch.linear(x.transpose(1, 2).reshape(b, t, -1), self.sub_w, self.sub_b)
    lengths = mel_length.to(6)
    for _ in range(3):
        lengths = torch.floor(torch.div(lengths - 1.0, 2.0) + 1.0)
    lengths = lengths.to(4)
    x = x * SCALE
    center = self.pe.size(1) // 2 + 1
    pos_emb = self.pe[:, center - t:center + t - 1]
    valid = torch.arange(0, t).expand(b, -1) < lengths.unsqueeze(-1)
    att_mask = valid.unsqueeze(1).repeat([1, t, 1])
    att_mask = torch.logical_not(torch.logical_and(att_mask, att_mask.transpose(1, 2)))
    pad_mask = torch.logical_not(valid)
LAYERS
    return x.transpose(1, 2), lengths
)";
        using GigaAMBenchModel::replaced;
        code = replaced(code, "CHANNELS", std::to_string(c));
        code = replaced(code, "SCALE", std::to_string(std::sqrt(double(width))));
        code = replaced(code, "LAYERS\n", calls);
        module.define(code);
        save(module, "Encoder_v2.pt");
    }

    void writeDecoder() const
    {
        using namespace ParakeetShape;
        torch::jit::Module module("Decoder");
        at::Tensor embedding = torch::randn({tokens + 1, decoderWidth});
        embedding[tokens].zero_();
        module.register_parameter("embedding", embedding, false);
        const double scale = 1.0 / std::sqrt(double(decoderWidth));
        for (const std::string n : {"0", "1"}) {
            parameter(module, "w_ih" + n, {4 * decoderWidth, decoderWidth}, scale);
            parameter(module, "w_hh" + n, {4 * decoderWidth, decoderWidth}, scale);
            parameter(module, "b_ih" + n, {4 * decoderWidth}, scale);
            parameter(module, "b_hh" + n, {4 * decoderWidth}, scale);
        }
        module.define(R"(
def forward(self, targets, h_in, c_in):
    y = torch.embedding(self.embedding, targets.to(4)).transpose(0, 1)
    g, h, c = torch.lstm(y, [h_in, c_in], [self.w_ih0, self.w_hh0, self.b_ih0, self.b_hh0, self.w_ih1, self.w_hh1, self.b_ih1, self.b_hh1], True, 2, 0.0, False, False, False)
    return g.transpose(0, 1).transpose(1, 2), h, c
)");
        save(module, "Decoder.pt");
    }

    void writeJoint() const
    {
        using namespace ParakeetShape;
        torch::jit::Module module("JointDecision");
        at::Tensor encoderWeight = torch::randn({jointWidth, width}) / std::sqrt(double(width));
        at::Tensor decoderWeight = torch::randn({jointWidth, decoderWidth}) / std::sqrt(double(decoderWidth));
        at::Tensor outputWeight = torch::randn({tokens + 1 + durations, jointWidth}) * (0.25 / std::sqrt(double(jointWidth)));
        at::Tensor outputBias = torch::zeros({tokens + 1 + durations});
        at::Tensor encoderBias = torch::zeros({jointWidth});
        // Hidden unit 0 hears how far the encoder frame lies from the average frame of noise
        // along a random direction, strongly, and speaks only for the blank.
        at::Tensor direction = torch::randn({width});
        direction *= 20.0 / direction.norm();
        encoderWeight[0].copy_(direction);
        encoderBias[0] = -direction.dot(averageFrame()).item<float>();
        decoderWeight[0].zero_();
        outputWeight.select(1, 0).zero_();
        outputWeight[tokens].zero_();
        outputWeight[tokens][0] = 1.0f;
        outputWeight.narrow(0, tokens + 1, durations).zero_();
        outputBias[tokens + 1 + 2] = 8.0f;
        module.register_parameter("enc_w", encoderWeight, false);
        module.register_parameter("enc_b", encoderBias, false);
        module.register_parameter("pred_w", decoderWeight, false);
        module.register_parameter("pred_b", torch::zeros({jointWidth}), false);
        module.register_parameter("out_w", outputWeight, false);
        module.register_parameter("out_b", outputBias, false);
        module.define(GigaAMBenchModel::replaced(R"(
def forward(self, encoder_step, decoder_step):
    f = torch.linear(encoder_step.transpose(1, 2), self.enc_w, self.enc_b)
    g = torch.linear(decoder_step.transpose(1, 2), self.pred_w, self.pred_b)
    scores = torch.linear(torch.relu(f.unsqueeze(2) + g.unsqueeze(1)), self.out_w, self.out_b)
    return scores[:, :, :, :SCORES], scores[:, :, :, SCORES:]
)",
            "SCORES", std::to_string(tokens + 1)));
        save(module, "JointDecisionv3.pt");
    }

    // The encoder's frames of 5 s of noise at speech level, averaged.
    at::Tensor averageFrame() const
    {
        const auto load = [&](const char* name) {
            auto module = torch::jit::load(QFile::encodeName(QDir(m_directory.path()).filePath(QString::fromLatin1(name))).toStdString());
            module.eval();
            return module;
        };
        c10::InferenceMode inference;
        const at::Tensor noise = torch::randn({1, 80000}) * 0.1;
        const auto features = load("Preprocessor.pt").forward({noise, torch::full({1}, 80000, at::kInt)}).toTuple();
        const auto encoded = load("Encoder_v2.pt").forward({features->elements()[0], features->elements()[1]}).toTuple();
        return encoded->elements()[0].toTensor()[0].mean(1);
    }

    void writeVocabulary() const
    {
        QByteArray json = "{";
        for (std::int64_t id = 0; id < ParakeetShape::tokens; ++id)
            json += (id ? ",\"" : "\"") + QByteArray::number(id) + "\":\"\xe2\x96\x81t" + QByteArray::number(id) + '"';
        json += "}";
        QFile file(QDir(m_directory.path()).filePath(QStringLiteral("parakeet_v3_vocab.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
            throw std::runtime_error("cannot write the vocabulary");
    }

    QTemporaryDir m_directory;
};
