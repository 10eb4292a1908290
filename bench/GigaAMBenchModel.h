#pragma once

// A random-weight model of GigaAM v3 E2E's shape and graph, as the publisher's modules script
// under the export wrapper of docs/models.md: a convolutional front (two 1-D convolutions,
// kernel 5, stride 2), 16 Conformer layers of width 768 with 16 heads, feed-forward 3072,
// rotary positions applied before the query and key projections, a convolution module with
// pointwise convolutions, a depthwise one of kernel 5 and layer normalisation, and a CTC head
// that is a pointwise convolution to 257 classes. About 220 M parameters. Only what the graph
// computes matters here; the weights are random.

#include <torch/script.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace GigaAMShape {
inline constexpr int layers = 16;
inline constexpr int heads = 16;
inline constexpr std::int64_t width = 768;
inline constexpr int positions = 5000; // the rotary table's length and base
} // namespace GigaAMShape

namespace GigaAMBenchModel {

inline std::string replaced(std::string code, const std::string& from, const std::string& to)
{
    for (auto at = code.find(from); at != std::string::npos; at = code.find(from, at + to.size()))
        code.replace(at, from.size(), to);
    return code;
}

// One Conformer layer; WIDTH, HEADS, HEAD, SCALE and HALF are filled in for the model's width.
inline const char* const layerSource = R"(
def feed_forward(self, x, w1, b1, w2, b2):
    return torch.linear(torch.silu(torch.linear(x, w1, b1)), w2, b2)

def rotate_half(self, x):
    return torch.cat([-x[:, :, :, HALF:], x[:, :, :, :HALF]], 3)

def forward(self, x, cos, sin, pad_mask):
    residual = x
    y = torch.layer_norm(x, [WIDTH], self.ff1_norm_w, self.ff1_norm_b, 1e-5, False)
    residual = residual + self.feed_forward(y, self.ff1_w1, self.ff1_b1, self.ff1_w2, self.ff1_b2) * 0.5

    y = torch.layer_norm(residual, [WIDTH], self.att_norm_w, self.att_norm_b, 1e-5, False)
    t = y.size(1)
    query = y.transpose(0, 1).view(t, 1, HEADS, HEAD)
    key = y.transpose(0, 1).view(t, 1, HEADS, HEAD)
    value = y.transpose(0, 1).view(t, 1, HEADS, HEAD)
    query = query * cos + self.rotate_half(query) * sin
    key = key * cos + self.rotate_half(key) * sin
    q = torch.linear(query.view(t, 1, WIDTH).transpose(0, 1), self.q_w, self.q_b).view(1, -1, HEADS, HEAD).transpose(1, 2)
    k = torch.linear(key.view(t, 1, WIDTH).transpose(0, 1), self.k_w, self.k_b).view(1, -1, HEADS, HEAD).transpose(1, 2)
    v = torch.linear(value.view(t, 1, WIDTH).transpose(0, 1), self.v_w, self.v_b).view(1, -1, HEADS, HEAD).transpose(1, 2)
    scores = torch.matmul(q, k.transpose(-2, -1) / SCALE)
    attention = torch.softmax(scores, -1)
    y = torch.matmul(attention, v).transpose(1, 2).reshape(1, -1, WIDTH)
    residual = residual + torch.linear(y, self.out_w, self.out_b)

    y = torch.layer_norm(residual, [WIDTH], self.conv_norm_w, self.conv_norm_b, 1e-5, False).transpose(1, 2)
    y = torch.glu(torch.conv1d(y, self.pw1_w, self.pw1_b), 1)
    y = y.masked_fill(pad_mask.unsqueeze(1), 0.0)
    y = torch.conv1d(y, self.dw_w, self.dw_b, [1], [2], [1], WIDTH)
    y = torch.layer_norm(y.transpose(1, 2), [WIDTH], self.dw_norm_w, self.dw_norm_b, 1e-5, False).transpose(1, 2)
    y = torch.conv1d(torch.silu(y), self.pw2_w, self.pw2_b)
    residual = residual + y.transpose(1, 2)

    y = torch.layer_norm(residual, [WIDTH], self.ff2_norm_w, self.ff2_norm_b, 1e-5, False)
    residual = residual + self.feed_forward(y, self.ff2_w1, self.ff2_b1, self.ff2_w2, self.ff2_b2) * 0.5
    return torch.layer_norm(residual, [WIDTH], self.out_norm_w, self.out_norm_b, 1e-5, False)
)";

// The wrapper's forward: features [1, 64, F] and their count to log-probabilities [1, T, 257]
// and T. Dtype numbers stand for names C++-compiled scripts cannot use: 6 float, 3 int32.
inline const char* const modelSource = R"(
def forward(self, features, feature_lengths):
    x = torch.relu(torch.conv1d(features, self.sub1_w, self.sub1_b, [2], [2]))
    x = torch.relu(torch.conv1d(x, self.sub2_w, self.sub2_b, [2], [2])).transpose(1, 2)
    lengths = feature_lengths.to(6)
    for _ in range(2):
        lengths = torch.floor(torch.div(lengths - 1.0, 2) + 1.0)
    lengths = lengths.to(3)
    t = x.size(1)
    cos = self.pe[0:t]
    sin = self.pe[POSITIONS:POSITIONS + t]
    pad_mask = torch.logical_not(torch.arange(0, t).expand(lengths.size(0), -1) < lengths.unsqueeze(-1))
LAYERS
    scores = torch.conv1d(x.transpose(1, 2), self.head_w, self.head_b).transpose(1, 2)
    return torch.log_softmax(scores, -1), lengths
)";

inline void parameter(torch::jit::Module& module, const std::string& name, std::vector<std::int64_t> shape, std::int64_t fanIn)
{
    module.register_parameter(name, torch::randn(shape) / std::sqrt(double(fanIn)), false);
}

inline void constant(torch::jit::Module& module, const std::string& name, std::int64_t size, float value)
{
    module.register_parameter(name, torch::full({size}, value), false);
}

inline torch::jit::Module layer(int index, std::int64_t width)
{
    using namespace GigaAMShape;
    const std::int64_t inner = 4 * width;
    torch::jit::Module module("ConformerLayer" + std::to_string(index));
    for (const std::string ff : {"ff1", "ff2"}) {
        parameter(module, ff + "_w1", {inner, width}, width);
        constant(module, ff + "_b1", inner, 0.0f);
        parameter(module, ff + "_w2", {width, inner}, inner);
        constant(module, ff + "_b2", width, 0.0f);
    }
    for (const std::string name : {"q", "k", "v", "out"}) {
        parameter(module, name + "_w", {width, width}, width);
        constant(module, name + "_b", width, 0.0f);
    }
    parameter(module, "pw1_w", {2 * width, width, 1}, width);
    constant(module, "pw1_b", 2 * width, 0.0f);
    parameter(module, "dw_w", {width, 1, 5}, 5);
    constant(module, "dw_b", width, 0.0f);
    parameter(module, "pw2_w", {width, width, 1}, width);
    constant(module, "pw2_b", width, 0.0f);
    for (const std::string norm : {"ff1_norm", "att_norm", "conv_norm", "dw_norm", "ff2_norm", "out_norm"}) {
        constant(module, norm + "_w", width, 1.0f);
        constant(module, norm + "_b", width, 0.0f);
    }
    const std::int64_t head = width / heads;
    std::string code = layerSource;
    code = replaced(code, "WIDTH", std::to_string(width));
    code = replaced(code, "HEADS", std::to_string(heads));
    code = replaced(code, "HALF", std::to_string(head / 2));
    code = replaced(code, "HEAD", std::to_string(head));
    code = replaced(code, "SCALE", std::to_string(std::sqrt(double(head))));
    module.define(code);
    return module;
}

// The rotary table as the publisher builds it: cosines of positions 0…4999 then their sines,
// [2 × 5000, 1, 1, head], with the base 5000.
inline at::Tensor rotaryTable(std::int64_t head)
{
    using namespace GigaAMShape;
    const at::Tensor frequencies = 1.0 / torch::pow(double(positions), torch::arange(0, head, 2, at::kFloat) / double(head));
    const at::Tensor angles = torch::outer(torch::arange(positions, at::kFloat), frequencies);
    const at::Tensor both = torch::cat({angles, angles}, -1);
    return torch::cat({both.cos().view({positions, 1, 1, head}), both.sin().view({positions, 1, 1, head})});
}

// Eval mode and not yet frozen, as a release ships the package.
inline torch::jit::Module model(std::int64_t width = GigaAMShape::width)
{
    using namespace GigaAMShape;
    torch::manual_seed(1);
    torch::jit::Module module("GigaAM" + std::to_string(width));
    parameter(module, "sub1_w", {width, 64, 5}, 64 * 5);
    constant(module, "sub1_b", width, 0.0f);
    parameter(module, "sub2_w", {width, width, 5}, width * 5);
    constant(module, "sub2_b", width, 0.0f);
    parameter(module, "head_w", {257, width, 1}, width);
    constant(module, "head_b", 257, 0.0f);
    module.register_buffer("pe", rotaryTable(width / heads));
    std::string calls;
    for (int i = 0; i < layers; ++i) {
        module.register_module("layer" + std::to_string(i), layer(i, width));
        calls += "    x = self.layer" + std::to_string(i) + ".forward(x, cos, sin, pad_mask)\n";
    }
    module.define(replaced(replaced(modelSource, "POSITIONS", std::to_string(positions)), "LAYERS\n", calls));
    module.eval();
    return module;
}

} // namespace GigaAMBenchModel
