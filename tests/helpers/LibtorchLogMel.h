#pragma once

// The GigaAM log-mel spectrogram built from libtorch's own operations (an FFT-based
// short-time transform), against which the engine's table-based front end is checked
// (TestGigaAMEngine) and timed (BenchGigaAMFrontEnd).

#include <torch/script.h>

#include <vector>

class LibtorchLogMel {
public:
    LibtorchLogMel(const std::vector<float>& window, const std::vector<float>& filters)
        : m_window(torch::from_blob(const_cast<float*>(window.data()), {320}).clone()), m_bandsByBin(torch::from_blob(const_cast<float*>(filters.data()), {161, 64}).t().contiguous())
    {
    }

    // [64, frames]: band l of frame v at [l, v]; frames = (count − 320) / 160 + 1.
    at::Tensor operator()(const float* samples, std::size_t count) const
    {
        c10::InferenceMode inference;
        const auto signal = torch::from_blob(const_cast<float*>(samples), {static_cast<std::int64_t>(count)});
        const auto spectrum = torch::stft(signal, 320, 160, 320, m_window, false, true, true);
        const auto power = torch::view_as_real(spectrum).pow(2).sum(-1);
        return torch::matmul(m_bandsByBin, power).clamp(1e-9, 1e9).log();
    }

private:
    at::Tensor m_window;
    at::Tensor m_bandsByBin;
};
