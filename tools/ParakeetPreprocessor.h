#pragma once

#include <string>

// The TorchScript source of Parakeet's preprocessor as the published model's front end computes
// it: 16 kHz, pre-emphasis 0.97, a centred STFT of 512 points over 25 ms Hann windows every
// 10 ms, power through a mel filter bank, a natural log with a guard of 2⁻²⁴, and every band
// normalised over the recording's frames. The module holds the buffers `filterbank`
// [mels, 257] and `window` [400]. For the development model and the benchmark.
inline std::string parakeetPreprocessorSource()
{
    return R"(
def forward(self, audio_signal, audio_length):
    n = int(audio_length[0])
    x = audio_signal[:, :n]
    x = torch.cat([x[:, :1], x[:, 1:] - 0.97 * x[:, :-1]], 1)
    spectrum = torch.stft(x, n_fft=512, hop_length=160, win_length=400,
                          window=self.window, center=True, pad_mode='constant', normalized=False,
                          onesided=True, return_complex=True)
    power = torch.abs(spectrum) ** 2
    mel = torch.log(torch.matmul(self.filterbank, power) + 5.960464477539063e-08)
    frames = n // 160 + 1
    valid = mel[:, :, :frames]
    mean = valid.mean(2, keepdim=True)
    variance = ((valid - mean) ** 2).sum(2, keepdim=True) / max(frames - 1, 1)
    mel = (mel - mean) / (torch.sqrt(variance) + 1e-05)
    return mel, torch.full([1], frames, dtype=4)
)";
}
