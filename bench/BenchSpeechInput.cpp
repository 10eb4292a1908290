// What a dictation pays before and around the model itself: reading the recording (and
// resampling a file of another rate), and the transducer loop's per-frame calls.
#include <torch/script.h>

#include <benchmark/benchmark.h>

#include "Services/AudioFileReader.h"
#include "Services/ParakeetRecognizer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>

namespace {

// Little-endian bytes of value, lowest first. For example, le(16000, 4) gives 0x80, 0x3E, 0x00,
// 0x00.
QByteArray le(std::uint32_t value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// Writes a 16-bit PCM WAV file holding a sine wave of amplitude 8000. At 44100 Hz, stereo, 600 s
// that is 26,460,000 frames and 105,840,000 data bytes, which still fits the 32-bit size fields.
QString writeWav(const QTemporaryDir& folder, int rate, int channels, int seconds)
{
    const std::uint32_t frames = std::uint32_t(rate) * std::uint32_t(seconds);
    QByteArray data(qsizetype(frames) * channels * 2, '\0');
    auto* samples = reinterpret_cast<std::int16_t*>(data.data());
    for (std::uint32_t i = 0; i < frames * std::uint32_t(channels); ++i)
        samples[i] = std::int16_t(8000 * std::sin(0.05 * double(i)));
    // The fmt body is 16 bytes: format 1, channel count, rate, byte rate, block alignment and bits
    // per sample. For 44100 Hz stereo these give a byte rate of 176,400 and an alignment of 4.
    const QByteArray format = le(1, 2) + le(std::uint32_t(channels), 2) + le(std::uint32_t(rate), 4)
        + le(std::uint32_t(rate * channels * 2), 4) + le(std::uint32_t(channels * 2), 2) + le(16, 2);
    // The body starts at "WAVE", so the RIFF size covers everything after the size field itself.
    const QByteArray body = QByteArray("WAVEfmt ") + le(16, 4) + format + QByteArray("data") + le(std::uint32_t(data.size()), 4) + data;
    const QString path = folder.filePath(QStringLiteral("%1-%2-%3.wav").arg(rate).arg(channels).arg(seconds));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray("RIFF") + le(std::uint32_t(body.size()), 4) + body);
    return path;
}

// The file is written once, outside the loop. Each iteration opens a new reader, so both opening
// and reading are timed. range(0) gives the length in seconds.
void readRecording(benchmark::State& state, int rate, int channels)
{
    QTemporaryDir folder;
    const QString path = writeWav(folder, rate, channels, int(state.range(0)));
    for (auto _ : state) {
        AudioFileReader reader(path);
        benchmark::DoNotOptimize(reader.read());
    }
    state.SetLabel(QStringLiteral("%1 s at %2 Hz, %3 ch").arg(state.range(0)).arg(rate).arg(channels).toStdString());
}

void BM_ReadRecording16k(benchmark::State& state)
{
    readRecording(state, 16000, 1);
}
void BM_ReadAndResample44k1Stereo(benchmark::State& state)
{
    readRecording(state, 44100, 2);
}
BENCHMARK(BM_ReadRecording16k)->Arg(10)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndResample44k1Stereo)->Arg(10)->Arg(600)->Unit(benchmark::kMillisecond);

// Modules of the real contract but next to no arithmetic: the figure is the cost of the
// decoding loop and of one library call per decoder and joint step, i.e. what the real
// model's own arithmetic comes on top of. The joint emits a token every fourth frame.
QString writeLoopModels(const QTemporaryDir& folder)
{
    // Each module is defined from TorchScript source and saved under the file name the recognizer
    // loads.
    const auto save = [&](const char* name, const std::string& source) {
        torch::jit::Module module("Module");
        module.define(source);
        module.save(QFile::encodeName(folder.filePath(QString::fromLatin1(name))).toStdString());
    };
    // One frame per 1280 samples. At 16 kHz, 10 s is 160,000 / 1280 = 125 frames, the 12.5 per
    // second shown in the label.
    save("Preprocessor.pt", R"(
def forward(self, audio_signal, audio_length):
    frames = torch.div(audio_length, 1280, rounding_mode='floor')
    return torch.zeros([1, 128, int(frames[0])]), frames.to(3)
)");
    // Channel 0 carries each frame's index, which is how the joint module knows which frame it is
    // scoring.
    save("Encoder_v2.pt", R"(
def forward(self, mel, mel_length):
    n = mel.size(2)
    encoded = torch.zeros([1, 1024, n])
    encoded[0, 0] = torch.arange(n).to(6)
    return encoded, mel_length
)");
    save("Decoder.pt", R"(
def forward(self, targets, h_in, c_in):
    return torch.zeros([1, 640, 1]), h_in, c_in
)");
    // Index 100 wins on frames divisible by 4. On all other frames index 8192 wins, which lies
    // outside the 8192 vocabulary ids 0 to 8191.
    save("JointDecisionv3.pt", R"(
def forward(self, encoder_step, decoder_step):
    t = int(encoder_step[0, 0, 0])
    scores = torch.zeros([1, 8193])
    durations = torch.zeros([1, 5])
    if t % 4 == 0:
        scores[0, 100] = 1.0
        durations[0, 1] = 1.0
    else:
        scores[0, 8192] = 1.0
        durations[0, 1] = 1.0
    return scores, durations
)");
    // Ids 0 to 8191, each with a distinct text, written as compact JSON.
    QJsonObject vocabulary;
    for (int id = 0; id < 8192; ++id)
        vocabulary.insert(QString::number(id), QStringLiteral("▁t%1").arg(id));
    QFile file(folder.filePath(QStringLiteral("parakeet_v3_vocab.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(vocabulary).toJson(QJsonDocument::Compact));
    return folder.path();
}

// A new decoder state in each iteration keeps every run from starting where the last one stopped.
// The samples are constant, so only the loop's cost varies with length: 60 s gives 750 encoder
// frames.
void BM_ParakeetDecodingLoop(benchmark::State& state)
{
    QTemporaryDir folder;
    ParakeetRecognizer recognizer(writeLoopModels(folder));
    const std::vector<float> samples(std::size_t(state.range(0)) * 16000, 0.1f);
    for (auto _ : state) {
        ParakeetRecognizer::DecoderState decoder;
        benchmark::DoNotOptimize(recognizer.transcribe(samples, decoder, std::nullopt));
    }
    state.SetLabel(QStringLiteral("%1 s, %2 encoder frames").arg(state.range(0)).arg(state.range(0) * 12.5).toStdString());
}
BENCHMARK(BM_ParakeetDecodingLoop)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
