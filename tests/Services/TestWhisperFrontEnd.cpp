/*
 * Tests the audio front end: WhisperFeatureExtractor's log-mel features against a libtorch
 * reimplementation, and WhisperVoiceChunker's splitting of long recordings at pauses. Signals are
 * synthesized with fixed seeds: a noisy 440 Hz tone for spectra, and uniform noise switched
 * between loud and faint to act as speech and pauses. Chunk boundaries are turned into cut times
 * in seconds, so each case states where its cuts fall.
 */
#include <torch/script.h>

#include "helpers/WhisperFolder.h"
#include "Services/WhisperFeatureExtractor.h"
#include "Services/WhisperVoiceChunker.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <random>

namespace {

// Sample rate in Hz; 480000 samples is one 30 s window.
constexpr std::size_t rate = 16000;

// Whisper's own log_mel_spectrogram, written with libtorch as its Python original.
std::vector<float> reference(const std::vector<float>& samples, const std::vector<float>& filters)
{
    // from_blob needs a mutable pointer and does not own the memory, so the input is copied and
    // then cloned into tensor storage.
    std::vector<float> copy(samples);
    auto audio = torch::from_blob(copy.data(), {std::int64_t(copy.size())}).clone();
    // Zero-pads to a full 30 s window, so a short recording's frames past its end see silence.
    audio = torch::constant_pad_nd(audio, {0, std::int64_t(480000 - copy.size())});
    const auto window = torch::hann_window(400);
    // A 400-sample FFT and window with a 160-sample hop, centred with reflect padding: 480000 /
    // 160 + 1 = 3001 frames of 201 one-sided bins.
    const auto spectrum = torch::stft(audio, 400, 160, 400, window, true, "reflect", false, true, true);
    // Dropping the last frame leaves 3000, matching the 128 × 3000 size checked below.
    const auto power = spectrum.slice(1, 0, -1).abs().pow(2);
    std::vector<float> bank(filters);
    // A 128 × 201 filter bank times the 201 × 3000 power spectrum gives 128 × 3000 mel values.
    const auto mel = torch::from_blob(bank.data(), {128, 201}).matmul(power);
    auto logs = torch::clamp(mel, 1e-10).log10();
    // Floors every value at 8 below the loudest, in log10 units.
    logs = torch::maximum(logs, logs.max() - 8.0);
    logs = ((logs + 4.0) / 4.0).contiguous();
    return std::vector<float>(logs.data_ptr<float>(), logs.data_ptr<float>() + logs.numel());
}

std::vector<float> signal(double seconds, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal(0.0f, 0.05f);
    std::vector<float> samples(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = normal(generator) + 0.4f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / rate));
    return samples;
}

// Loud noise where `loud` says so, faint noise (60 dB down) elsewhere.
std::vector<float> speech(double seconds, const std::function<bool(double)>& loud)
{
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> samples(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = uniform(generator) * (loud(double(i) / rate) ? 0.3f : 0.0003f);
    return samples;
}

// Each pause is half-open, [from, to), and everything outside the pauses is loud.
std::function<bool(double)> pausesAt(std::vector<std::pair<double, double>> pauses)
{
    return [pauses](double t) {
        for (const auto& [from, to] : pauses)
            if (t >= from && t < to)
                return false;
        return true;
    };
}

// The first chunk always starts at 0, so only the starts of later chunks are cuts.
std::vector<double> cutTimes(const std::vector<WhisperVoiceChunker::Chunk>& chunks)
{
    std::vector<double> cuts;
    for (std::size_t i = 1; i < chunks.size(); ++i)
        cuts.push_back(double(chunks[i].start) / rate);
    return cuts;
}

} // namespace

TEST(TestWhisperFrontEnd, LogMelMatchesWhispersOwnComputation)
{
    const std::vector<float> filters = WhisperFolder::melFilters();
    const WhisperFeatureExtractor extractor(filters, 128);
    // A short window (mostly padding) and a full one (reflected at both ends).
    for (const double seconds : {7.3, 30.0}) {
        SCOPED_TRACE(seconds);
        const std::vector<float> samples = signal(seconds, 5);
        const std::vector<float> ours = extractor.logMel(samples.data(), samples.size());
        const std::vector<float> theirs = reference(samples, filters);
        ASSERT_EQ(ours.size(), 128u * 3000u);
        ASSERT_EQ(theirs.size(), ours.size());
        float worst = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(ours[i] - theirs[i]));
        EXPECT_LT(worst, 2e-4f);
    }
}

TEST(TestWhisperFrontEnd, SamplesBeyondOneWindowAreIgnored)
{
    const WhisperFeatureExtractor extractor(WhisperFolder::melFilters(), 128);
    const std::vector<float> samples = signal(31.0, 9);
    // A 31 s signal must give the same features as its first 480000 samples.
    EXPECT_EQ(extractor.logMel(samples.data(), samples.size()), extractor.logMel(samples.data(), 480000));
}

TEST(TestWhisperFrontEnd, ShortRecordingIsOnePiece)
{
    const auto samples = speech(30.0, pausesAt({{10.0, 11.0}}));
    // 30 s fits one window, so the pause at 10 s causes no cut.
    EXPECT_EQ(WhisperVoiceChunker::chunks(samples, 480000),
        (std::vector<WhisperVoiceChunker::Chunk>{{0, samples.size()}}));
    // An empty recording still yields one chunk, spanning nothing.
    EXPECT_EQ(WhisperVoiceChunker::chunks({}, 480000), (std::vector<WhisperVoiceChunker::Chunk>{{0, 0}}));
}

TEST(TestWhisperFrontEnd, LongRecordingIsCutInTheMiddleOfItsPauses)
{
    struct Case {
        const char* name;
        double seconds;
        std::vector<std::pair<double, double>> pauses;
        std::vector<double> cuts;
    };
    // Traced for the first case: the first window's second half, 15–30 s, holds 17.0–17.2 and
    // 22–23. The longer one is cut at its middle, 22.5; the 2 s pause at 12–14 is ignored. From
    // there, the half 37.5–52.5 s gives 47.0–47.6, cut at 47.3. The 22.7 s left fits one window.
    const std::vector<Case> cases{
        // The longest pause in each window's second half; pauses in its first half do not count.
        {"longest pause", 70.0, {{12.0, 14.0}, {17.0, 17.2}, {22.0, 23.0}, {40.0, 40.3}, {47.0, 47.6}}, {22.5, 47.3}},
        // A 30 ms gap between two words is the only pause: the cut goes there, not at 30 s.
        {"brief gap", 45.0, {{5.0, 9.0}, {26.00, 26.03}}, {26.015}},
        // A pause that would leave less than a second after it is passed over.
        {"last piece too short", 30.8, {{20.0, 20.2}, {29.9, 30.3}}, {20.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto samples = speech(c.seconds, pausesAt(c.pauses));
        const auto chunks = WhisperVoiceChunker::chunks(samples, 480000);
        const auto cuts = cutTimes(chunks);
        ASSERT_EQ(cuts.size(), c.cuts.size());
        for (std::size_t i = 0; i < cuts.size(); ++i)
            EXPECT_NEAR(cuts[i], c.cuts[i], 0.006);
        // The pieces cover the recording without gaps, none longer than a window.
        EXPECT_EQ(chunks.front().start, 0u);
        EXPECT_EQ(chunks.back().end, samples.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_LE(chunks[i].end - chunks[i].start, 480000u);
            if (i > 0) {
                EXPECT_EQ(chunks[i].start, chunks[i - 1].end);
            }
        }
        // The last piece is never shorter than one second (16000 samples).
        EXPECT_GE(chunks.back().end - chunks.back().start, 16000u);
    }
}

TEST(TestWhisperFrontEnd, WithoutAnyPauseTheQuietestTenthOfASecondIsCut)
{
    // Continuous loud sound, a little softer (but not quiet) for 100 ms at 24.0 s.
    std::vector<float> samples = speech(40.0, [](double) { return true; });
    // Samples from 24.0 to 24.1 s are halved, so the cut is expected at the middle of that tenth,
    // 24.05 s.
    for (std::size_t i = 24 * rate; i < 24 * rate + rate / 10; ++i)
        samples[i] *= 0.5f;
    const auto cuts = cutTimes(WhisperVoiceChunker::chunks(samples, 480000));
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_NEAR(cuts[0], 24.05, 0.006);
}
