/*
 * Drives WhisperTranscriber end to end against scripted decoders. Each test builds synthetic
 * noise, writes a WhisperDecoderScript into a temporary WhisperFolder, and checks the
 * WhisperResult windows, segments and texts that come back. The anonymous helpers feed one
 * another: audio and speech make samples; steps, repeated and unlikely build the token sequence of
 * one decoding attempt; scripted bundles attempts with start scores; run gives each call a fresh
 * folder and transcriber. failureOf turns each exception kind into a string, so failure cases
 * compare by message. The last tests load real exported models and run the LocalSpeech service on
 * a WAV file.
 */
#include "Base/LocalFailure.h"
#include "Services/LocalSpeech.h"
#include "Services/WhisperTranscriber.h"
#include "helpers/WavFixture.h"
#include "helpers/WhisperFolder.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <tuple>
#include <random>

namespace {

using namespace WhisperTokens;
// Samples per second: audio sizes its buffer from it and turns sample indices back into seconds
// for the loud predicate, so sample 8000 is at 0.5 s.
constexpr std::size_t rate = 16000;

// Loud noise where `loud` says so, faint noise elsewhere.
std::vector<float> audio(double seconds, const std::function<bool(double)>& loud, unsigned seed = 3)
{
    // A fixed seed makes every recording identical from run to run, so window cuts and decoder
    // outcomes repeat; the development-model test passes its own seeds to get different noise.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // The size is truncated toward zero: 2.5 s gives 40000 samples.
    std::vector<float> samples(std::size_t(seconds * rate));
    // Amplitude is 0.3 where loud holds and 0.001 elsewhere, a 300:1 ratio that leaves plainly
    // quiet stretches for the transcriber to cut windows at.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = uniform(generator) * (loud(double(i) / rate) ? 0.3f : 0.001f);
    return samples;
}

std::vector<float> speech(double seconds)
{
    // Loud throughout, so the recording has no quiet stretch to split on.
    return audio(seconds, [](double) { return true; });
}

WhisperDecodingOptions options(std::optional<QString> language = std::nullopt)
{
    WhisperDecodingOptions result;
    result.language = language;
    // Detection is asked for exactly when no language is given: options() detects, options("ru")
    // pins Russian.
    result.detectLanguage = !language;
    return result;
}

std::unique_ptr<WhisperTranscriber> transcriber(const WhisperFolder& folder)
{
    // Reads every model file from the one folder.
    return std::make_unique<WhisperTranscriber>(WhisperConfiguration{folder.path(), folder.path(), false, 1, {}});
}

std::vector<WhisperResult> run(const WhisperDecoderScript& script, const std::vector<float>& samples,
    const WhisperDecodingOptions& decoding = options())
{
    // Declared before the transcriber, which is a temporary destroyed at the end of the return
    // statement, so the folder outlives it.
    WhisperFolder folder;
    folder.write(script);
    return transcriber(folder)->transcribeResults(samples, decoding);
}

// Spread 0 gives a token no rivals, so each step is certain; unlikely uses spread 9 for a tenfold
// tie.
std::vector<WhisperStep> steps(std::initializer_list<int> tokens)
{
    std::vector<WhisperStep> result;
    for (const int token : tokens)
        result.push_back({token, 0});
    return result;
}

std::vector<WhisperStep> repeated(std::initializer_list<int> tokens, int times)
{
    // The repeated text sits between timestamps 0 and 2.0, so the segment is well formed and only
    // its repetitiveness can fail a check; two tokens 40 times make 80 characters.
    std::vector<WhisperStep> result{{timestamp(0), 0}};
    for (int i = 0; i < times; ++i)
        for (const int token : tokens)
            result.push_back({token, 0});
    result.push_back({timestamp(2.0), 0});
    return result;
}

// Five text tokens each tied with nine others: about ln(1/10) per token, well under −1.
std::vector<WhisperStep> unlikely(int token)
{
    std::vector<WhisperStep> result{{timestamp(0), 0}};
    for (int i = 0; i < 5; ++i)
        result.push_back({token, 9});
    // The closing timestamp keeps the segment valid, so only the low log probability tells against
    // it.
    result.push_back({timestamp(1.0), 0});
    return result;
}

// A script for a decoder that expects Russian.
WhisperDecoderScript scripted(std::vector<std::vector<WhisperStep>> attempts, std::vector<float> startScores = {},
    std::vector<float> quietStartScores = {})
{
    WhisperDecoderScript script;
    script.attempts = std::move(attempts);
    script.startScores = std::move(startScores);
    script.quietStartScores = std::move(quietStartScores);
    return script;
}

// The Russian answer the tests expect: two words between timestamps 0 and 1.0, which become the
// text "привет мир".
const std::vector<WhisperStep> privetMir = steps({timestamp(0), privet, mir, timestamp(1.0)});

// Reduces the outcome to one comparable string: a LocalFailure's own message, "cancelled", "other
// error" for any other std::exception, or "no error". If LocalFailure or Cancelled derive from
// std::exception, their handlers must come before the general one to be reached.
QString failureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const LocalFailure& failure) {
        return failure.message();
    } catch (const Cancelled&) {
        return QStringLiteral("cancelled");
    } catch (const std::exception& other) {
        return QStringLiteral("other error");
    }
    return QStringLiteral("no error");
}

} // namespace

TEST(TestWhisperRecognizer, DetectsTheLanguageFromTheFirstWindowOrUsesTheGivenOne)
{
    struct Case {
        std::optional<QString> language;
        std::vector<float> startScores;
        QString expectedLanguage;
        QString text;
    };
    // The best score at the start of transcript is a text token; only language tokens count.
    auto scores = [](float english, float russian) {
        // Index 100 at 20 outranks both language scores, so a detector taking the plain maximum
        // over all tokens would get these cases wrong.
        auto result = WhisperFolder::startScores(english, russian, 1.0f, -10.0f);
        result[100] = 20.0f;
        return result;
    };
    const std::vector<Case> cases{
        {std::nullopt, scores(2, 3), "ru", "привет мир"},
        {std::nullopt, scores(5, 3), "en", "??"},
        {QStringLiteral("ru"), scores(5, 3), "ru", "привет мир"},
        {QStringLiteral("en"), scores(2, 3), "en", "??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedLanguage.toStdString() + (c.language ? " given" : " detected"));
        const WhisperDecoderScript script = scripted({privetMir}, c.startScores);
        // Four seconds of constant speech fit in a single window.
        const auto results = run(script, speech(4.0), options(c.language));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].language, c.expectedLanguage);
        EXPECT_EQ(results[0].text, c.text);
    }
}

TEST(TestWhisperRecognizer, DetectedLanguageOfTheFirstWindowHoldsForTheWholeRecording)
{
    // Windows after the first are decoded in the first one's language without asking again:
    // the model would pick English for the second, which begins with a pause, and answer "?".
    const WhisperDecoderScript script =
        scripted({privetMir}, WhisperFolder::startScores(2, 3, 1, -10), WhisperFolder::startScores(3, 2, 1, -10));
    // 50 s with a 1 s pause at 24–25 s gives two windows, the second beginning in that pause.
    const auto samples = audio(50.0, [](double t) { return t < 24.0 || t > 25.0; });
    const auto results = run(script, samples);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results) {
        EXPECT_EQ(result.language, "ru");
        EXPECT_EQ(result.text, "привет мир");
    }
}

TEST(TestWhisperRecognizer, FallsBackToWarmerAttemptsAndStopsAfterTheSecondFallback)
{
    const auto good = steps({timestamp(0), hello, world, timestamp(1.0)});
    const auto loop = repeated({'a', 'b'}, 40);
    const auto loopAgain = repeated({'c', 'd'}, 40);
    auto unlikelyFirst = privetMir;
    // Spread 9 on the first timestamp makes only the opening token unlikely; the rest stay sure.
    unlikelyFirst[0].spread = 9;
    struct Case {
        const char* name;
        std::vector<std::vector<WhisperStep>> attempts;
        QString text;
        float temperature;
    };
    // Attempt i runs at temperature 0.2 × i, so the expected temperature names the kept attempt:
    // 0.0 the first, 0.2 the second, 0.4 the third. A loop or an unlikely attempt triggers the
    // next one.
    const std::vector<Case> cases{
        {"confident at once", {good, loop}, "hello world", 0.0f},
        {"unlikely, then a loop, then good", {unlikely('a'), loop, good, loopAgain}, "hello world", 0.4f},
        {"a loop, then good", {loop, good, loopAgain}, "hello world", 0.2f},
        {"an unlikely first token, then good", {unlikelyFirst, good}, "hello world", 0.2f},
        // The last allowed attempt is kept whatever it is; a fourth is never made.
        {"bad three times", {unlikely('a'), loop, loopAgain, good}, QStringLiteral("cd").repeated(40), 0.4f},
        {"an unlikely first token every time", {unlikelyFirst, unlikelyFirst, unlikelyFirst, good}, "привет мир", 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto results = run(scripted(c.attempts), speech(4.0), options(QStringLiteral("ru")));
        ASSERT_EQ(results.size(), 1u);
        ASSERT_FALSE(results[0].segments.empty());
        EXPECT_EQ(results[0].text, c.text);
        EXPECT_NEAR(results[0].segments[0].temperature, c.temperature, 1e-6);
    }
}

TEST(TestWhisperRecognizer, MeasuresOfTheKeptAttempt)
{
    const auto results = run(scripted({repeated({'a', 'b'}, 40)}), speech(4.0), options(QStringLiteral("ru")));
    ASSERT_EQ(results.size(), 1u);
    const WhisperSegment& segment = results[0].segments.at(0);
    // zlib shrinks 80 characters of "abab…" to 13 bytes (Python's zlib.compress): far above 2.4.
    EXPECT_NEAR(segment.compressionRatio, 80.0 / 13.0, 1e-9);
    // Temperature 0.4 shows the single scripted loop answered all three attempts, and the third
    // and last is the one kept with its ratio.
    EXPECT_NEAR(segment.temperature, 0.4f, 1e-6);

    // Three unlikely attempts: none passes, so the third is kept and its average log probability
    // is measured.
    const auto plain = run(scripted({unlikely('a'), unlikely('a'), unlikely('a')}), speech(4.0),
        options(QStringLiteral("ru")));
    ASSERT_EQ(plain.size(), 1u);
    // Five tokens at ln(1/10) and three sure ones (two timestamps and the end), over 7 + 1.
    EXPECT_NEAR(plain[0].segments.at(0).averageLogProbability, 5.0 * std::log(0.1) / 8.0, 1e-3);
}

TEST(TestWhisperRecognizer, NoSpeechWindowsGiveNoTextAndAreNotRetried)
{
    const auto good = steps({timestamp(0), hello, world, timestamp(1.0)});
    struct Case {
        const char* name;
        float noSpeechScore;
        std::vector<std::vector<WhisperStep>> attempts;
        std::vector<QString> texts;
    };
    const std::vector<Case> cases{
        // The model says "no speech" and is unsure of what it heard: silence, no warmer retry.
        {"silent", 10.0f, {unlikely('a'), good}, {}},
        // Sure of the words despite the no-speech score: they are kept.
        {"sure words", 10.0f, {good}, {"hello world"}},
        // Unsure, but with speech: retried, and the retry is kept.
        {"unsure speech", -10.0f, {unlikely('a'), good}, {"hello world"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth startScores argument sets the no-speech score: 10 flags silence, −10 rules it
        // out. The language scores favour Russian.
        const WhisperDecoderScript script = scripted(c.attempts, WhisperFolder::startScores(0, 5, 0, c.noSpeechScore));
        WhisperFolder folder;
        folder.write(script);
        // transcribeTexts gives one string per window with text; a silent window gives an empty
        // list, not an empty string.
        EXPECT_EQ(transcriber(folder)->transcribeTexts(speech(4.0), options(), {}), c.texts);
    }
}

TEST(TestWhisperRecognizer, TimestampsSplitSegments)
{
    // Two back-to-back timestamps at 1.0 close the first segment and open the second. Segment
    // texts keep their leading space, while the result text is trimmed and joined.
    const auto script = steps({timestamp(0), privet, timestamp(1.0), timestamp(1.0), mir, dot, timestamp(2.5)});
    const auto results = run(scripted({script}), speech(6.0), options(QStringLiteral("ru")));
    ASSERT_EQ(results.size(), 1u);
    const auto& segments = results[0].segments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, " привет");
    EXPECT_DOUBLE_EQ(segments[0].start, 0.0);
    EXPECT_DOUBLE_EQ(segments[0].end, 1.0);
    EXPECT_EQ(segments[1].text, " мир.");
    EXPECT_DOUBLE_EQ(segments[1].start, 1.0);
    EXPECT_DOUBLE_EQ(segments[1].end, 2.5);
    EXPECT_EQ(results[0].text, "привет мир.");
}

TEST(TestWhisperRecognizer, WindowEndingOnAClosedPairIsHeardAgainFromItsLastTimestamp)
{
    // Every window ends on "<|2.00|><|2.00|>": the model left what follows unheard.
    const auto script = steps({timestamp(0), privet, timestamp(1.0), timestamp(1.0), mir, timestamp(2.0), timestamp(2.0)});
    struct Case {
        double seconds;
        std::size_t windows;
    };
    // At 8 s, 1.0 s is left of a 9 s recording: not more than the window clip time.
    for (const Case c : {Case{9.0, 4}, Case{9.5, 5}}) {
        SCOPED_TRACE(c.seconds);
        const auto results = run(scripted({script}), speech(c.seconds), options(QStringLiteral("ru")));
        ASSERT_EQ(results.size(), 1u);
        const auto& segments = results[0].segments;
        ASSERT_EQ(segments.size(), 2 * c.windows);
        for (std::size_t w = 0; w < c.windows; ++w) {
            // A window's two segments span its 2 s: the first starts at the window's offset and
            // the second ends 2 s later.
            EXPECT_DOUBLE_EQ(segments[2 * w].start, 2.0 * double(w));
            EXPECT_DOUBLE_EQ(segments[2 * w + 1].end, 2.0 * double(w) + 2.0);
        }
    }
}

TEST(TestWhisperRecognizer, SpecialTokensNeverReachTheText)
{
    // Eleven tokens with language, no-speech, task and prompt markers mixed in; only privet, mir
    // and dot reach the text.
    const auto script = steps({timestamp(0), privet, english, mir, noSpeech, startOfLm, translate, startOfPrevious, dot,
        startOfTranscript, timestamp(1.0)});
    const auto results = run(scripted({script}), speech(4.0), options(QStringLiteral("ru")));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].text, "привет мир.");
    ASSERT_EQ(results[0].segments.size(), 1u);
    EXPECT_EQ(results[0].segments[0].text, " привет мир.");
    // They were decoded, not suppressed.
    EXPECT_EQ(results[0].segments[0].tokens.size(), 11u);
}

TEST(TestWhisperRecognizer, LongRecordingIsSplitIntoWindowsAtQuietStretches)
{
    // Speech with pauses; the longest pause in each window's second half is where it is cut.
    const auto pause = [](double t) {
        return (t >= 12.0 && t < 12.5) || (t >= 22.0 && t < 23.0) || (t >= 40.0 && t < 40.3) || (t >= 47.0 && t < 47.6);
    };
    const auto samples = audio(70.0, [&](double t) { return !pause(t); });
    // The decoder hears where each window's speech begins and ends.
    const auto script = steps({speechStart, hello, speechEnd});
    const auto results = run(scripted({script}), samples, options(QStringLiteral("ru")));
    ASSERT_EQ(results.size(), 3u);
    // Cuts fall inside pauses: 22.5 in the 22–23 s pause and 47.3 in the 47–47.6 s one, which
    // beats the shorter pause at 40 s. Segment bounds come from the decoder's speechStart and
    // speechEnd at the pause edges, within 45 ms.
    const double cuts[] = {0.0, 22.5, 47.3, 70.0};
    const double speechFrom[] = {0.0, 23.0, 47.6};
    const double speechTo[] = {22.0, 47.0, 70.0};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(results[i].seekTime, cuts[i], 0.011);
        EXPECT_NEAR(results[i].endTime, cuts[i + 1], 0.011);
        EXPECT_EQ(results[i].text, "hello");
        ASSERT_EQ(results[i].segments.size(), 1u);
        EXPECT_NEAR(results[i].segments[0].start, speechFrom[i], 0.045);
        EXPECT_NEAR(results[i].segments[0].end, speechTo[i], 0.045);
    }
}

TEST(TestWhisperRecognizer, ResultTextsAreTrimmedAtTheEndsOnly)
{
    // " hello", " ", " world", " ": the inner spaces stay, the outer ones go.
    const auto script = steps({timestamp(0), hello, space, world, space, timestamp(1.0)});
    WhisperFolder folder;
    folder.write(scripted({script}));
    // A pause at 20–21 s splits the 40 s into two windows, each answering the same script.
    const auto samples = audio(40.0, [](double t) { return t < 20.0 || t > 21.0; });
    EXPECT_EQ(transcriber(folder)->transcribeTexts(samples, options(QStringLiteral("ru")), {}),
        (std::vector<QString>{"hello  world", "hello  world"}));
}

TEST(TestWhisperRecognizer, RefusesBrokenFolders)
{
    struct Case {
        const char* name;
        std::function<void(const WhisperFolder&)> damage;
        QString failure;
    };
    // A missing tokenizer or decoder, or a decoder file that is not TorchScript, gives some other
    // exception, not a LocalFailure; damaged contents of present files give LocalFailure messages.
    const std::vector<Case> cases{
        {"no tokenizer", [](const WhisperFolder& f) { QFile::remove(f.filePath("whisper-tokenizer.json")); }, "other error"},
        {"tokenizer not JSON", [](const WhisperFolder& f) { f.writeTokenizer("{\"tokens\": ["); }, "Повреждён токенизатор Whisper"},
        {"tokenizer without timestamps",
            [](const WhisperFolder& f) { f.writeTokenizer(WhisperFolder::tokenizerJson().replace("<|30.00|>", "<|30.01|>")); },
            "Повреждён токенизатор Whisper"},
        {"short filter bank", [](const WhisperFolder& f) { f.writeBytes("whisper-mel-filters.f32", QByteArray(1000, '\0')); },
            "Повреждены таблицы Whisper"},
        {"no decoder", [](const WhisperFolder& f) { QFile::remove(f.filePath("whisper-decoder.pt")); }, "other error"},
        {"decoder not TorchScript", [](const WhisperFolder& f) { f.writeBytes("whisper-decoder.pt", "not a model"); }, "other error"},
        {"decoder without cross attention",
            [](const WhisperFolder& f) {
                // The decoder defines dimensions and forward but no cross method, and the
                // transcriber refuses it.
                f.writeDecoder("def dimensions(self):\n    return torch.tensor([448, 2, 2, 4])\n"
                               "def forward(self, tokens, offset: int, self_keys, self_values, cross_keys, cross_values):\n"
                               "    return self_keys\n");
            },
            "Неожиданный ответ Whisper"},
        // A cache of 256 × 256 × 4096 × 1024 values would never fit in memory.
        {"decoder of absurd size",
            [](const WhisperFolder& f) {
                // This decoder has cross, so only its dimensions lead to the refusal.
                f.writeDecoder("def dimensions(self):\n    return torch.tensor([4096, 256, 256, 1024])\n"
                               "def cross(self, audio_features):\n    return audio_features, audio_features\n"
                               "def forward(self, tokens, offset: int, self_keys, self_values, cross_keys, cross_values):\n"
                               "    return self_keys\n");
            },
            "Неожиданный ответ Whisper"},
        // The tokenizer names one token more than the decoder scores.
        {"vocabulary mismatch",
            [](const WhisperFolder& f) {
                f.writeTokenizer(WhisperFolder::tokenizerJson().replace("\"specials\":{", "\"specials\":{\"<|extra|>\":1773,"));
            },
            "Неожиданный ответ Whisper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WhisperFolder folder;
        // Each case starts from a complete folder and damages exactly one part of it.
        folder.write(scripted({privetMir}));
        c.damage(folder);
        EXPECT_EQ(failureOf([&] { transcriber(folder)->transcribeTexts(speech(2.0), options(QStringLiteral("ru")), {}); }),
            c.failure);
    }
}

TEST(TestWhisperRecognizer, CancellationAndUnloading)
{
    WhisperFolder folder;
    folder.write(scripted({privetMir}));
    auto recognizer = transcriber(folder);
    // Stop is requested before any work, so both transcription and construction must notice it and
    // throw Cancelled.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(failureOf([&] { recognizer->transcribeTexts(speech(2.0), options(QStringLiteral("ru")), stop.get_token()); }),
        "cancelled");
    // Construction takes the token as well and throws Cancelled before it completes.
    EXPECT_EQ(failureOf([&] { WhisperTranscriber(WhisperConfiguration{folder.path(), folder.path(), true, std::nullopt, {}}, stop.get_token()); }),
        "cancelled");

    // The cancelled call left the recognizer usable: with an empty token it finishes normally.
    EXPECT_EQ(recognizer->transcribeTexts(speech(2.0), options(QStringLiteral("ru")), {}), std::vector<QString>{"привет мир"});
    // After unloading, transcription fails with a LocalFailure instead of loading the models
    // again.
    recognizer->unloadModels();
    EXPECT_EQ(failureOf([&] { recognizer->transcribeTexts(speech(2.0), options(QStringLiteral("ru")), {}); }),
        "Модель не загружена");
}

TEST(TestWhisperRecognizer, ModelsExportedForAReleaseRunInTheRecogniser)
{
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import torch, numpy")});
    // Skips instead of failing when the Python torch and numpy imports do not succeed within 2
    // minutes.
    if (!probe.waitForFinished(120000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "Debian's python3-torch is not installed";

    // The release exporter, run on a small random checkpoint of OpenAI's layout, checks its
    // modules against a plain Whisper; here they must meet the recogniser's contract.
    QTemporaryDir folder;
    QProcess exporter;
    // The exporter's self-test writes the model files into the temporary folder; it gets up to 280
    // s.
    exporter.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(DICTARO_SOURCE_DIR "/tools/whisper/export_whisper.py"), QStringLiteral("--self-test"),
            folder.path()});
    ASSERT_TRUE(exporter.waitForFinished(280000));
    ASSERT_EQ(exporter.exitCode(), 0) << exporter.readAllStandardError().toStdString();

    WhisperTranscriber recognizer(WhisperConfiguration{folder.path(), folder.path(), true, 1, {}});
    // Random weights say nothing sensible, but every window runs through to its end.
    const auto samples = speech(3.0);
    // Runs once with a fixed language and once with detection; each window must name a language
    // and carry no special-token markup.
    for (const auto& decoding : {options(QStringLiteral("ru")), options()}) {
        const auto results = recognizer.transcribeResults(samples, decoding);
        for (const auto& result : results) {
            EXPECT_FALSE(result.language.isEmpty());
            EXPECT_FALSE(result.text.contains(QStringLiteral("<|")));
        }
    }
}

// The development model (models/LocalModel) writes the same tokens, with the same measures of
// its decoding, in the form the recogniser runs it (its own kernels, bfloat16 where the
// processor has it) as in the modules' plain float32 graphs, whatever the recording.
TEST(TestWhisperRecognizer, DevelopmentModelWritesTheSameTokensInEveryForm)
{
    const QString folder = QStringLiteral(DICTARO_SOURCE_DIR "/models/LocalModel");
    // plain turns all three tuning flags off and tuned keeps WhisperTuning's defaults. They must
    // agree exactly on tokens and temperatures, within 0.02 on average log probability and within
    // 0.01 on no-speech probability.
    WhisperTranscriber plain(WhisperConfiguration{folder, folder, false, 1, WhisperTuning{false, false, false}});
    WhisperTranscriber tuned(WhisperConfiguration{folder, folder, false, 1, WhisperTuning{}});
    const std::vector<std::tuple<const char*, std::vector<float>, WhisperDecodingOptions>> recordings{
        {"1 s of noise, language detected", speech(1.0), options()},
        {"12 s, quiet start", audio(
                                  12.0, [](double t) { return t > 2.0; }, 5),
            options(QStringLiteral("ru"))},
        {"40 s with a pause", audio(
                                  40.0, [](double t) { return t < 20.0 || t > 22.0; }, 7),
            options(QStringLiteral("ru"))},
    };
    int tokens = 0;
    for (const auto& [name, samples, decoding] : recordings) {
        SCOPED_TRACE(name);
        const auto expected = plain.transcribeResults(samples, decoding);
        const auto actual = tuned.transcribeResults(samples, decoding);
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(actual[i].text, expected[i].text);
            EXPECT_EQ(actual[i].language, expected[i].language);
            ASSERT_EQ(actual[i].segments.size(), expected[i].segments.size());
            for (std::size_t j = 0; j < expected[i].segments.size(); ++j) {
                const WhisperSegment& want = expected[i].segments[j];
                const WhisperSegment& got = actual[i].segments[j];
                EXPECT_EQ(got.tokens, want.tokens);
                EXPECT_EQ(got.temperature, want.temperature);
                EXPECT_NEAR(got.averageLogProbability, want.averageLogProbability, 0.02);
                EXPECT_NEAR(got.noSpeechProbability, want.noSpeechProbability, 0.01);
                tokens += int(want.tokens.size());
            }
        }
    }
    // Keeps the test from passing on near-empty output with nothing to compare.
    EXPECT_GT(tokens, 20);
}

namespace {

// The speech service with its real Whisper engine, loaded from a folder of the test's choosing.
class Service : public LocalSpeech {
public:
    using LocalSpeech::load;
};

} // namespace

TEST(TestWhisperRecognizer, SpeechServiceRunsItWithTheLanguageSettingAndJoinsItsTexts)
{
    // Each piece says " hello", " ", " world", " ": the service gets "hello  world" from each
    // of the two pieces and joins them with one space.
    WhisperFolder folder;
    // Start scores favour Russian 3 over 2, so detection under the automatic setting picks
    // Russian.
    folder.write(scripted({steps({timestamp(0), hello, space, world, space, timestamp(1.0)})},
        WhisperFolder::startScores(2, 3, 1, -10)));
    const auto samples = audio(40.0, [](double t) { return t < 20.0 || t > 21.0; });
    QTemporaryDir temporary;
    const QString recording = temporary.filePath(QStringLiteral("recording.wav"));
    // Written as 16-bit PCM WAV, so the service reads the recording from disk.
    writeFile(recording, wav(WavFormat{}, pcm16(samples)));

    Service service;
    bool loaded = false;
    std::exception_ptr error;
    // Loading completes asynchronously; the callback records any error, and qWaitFor pumps the
    // event loop until it fires.
    service.load(LocalModelChoice::whisper, folder.path(), {}, [&](std::exception_ptr e) {
        error = e;
        loaded = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 120000));
    ASSERT_EQ(error, nullptr) << describe(error).toStdString();
    EXPECT_EQ(service.activeModel(), LocalModelChoice::whisper);

    // The decoder answers only in Russian, which detection picks from the scores above.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("Русский"), QStringLiteral("hello  world hello  world")},
        {QStringLiteral("Авто"), QStringLiteral("hello  world hello  world")},
        {QStringLiteral("English"), QStringLiteral("???? ????")},
    };
    for (const auto& [language, text] : cases) {
        SCOPED_TRACE(language.toStdString());
        bool done = false;
        SpeechResult result;
        // Each transcription reports through its callback and is awaited on the event loop like
        // the load.
        service.transcribe(recording, language, {}, [&](SpeechResult r, std::exception_ptr e) {
            result = r;
            error = e;
            done = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 120000));
        ASSERT_EQ(error, nullptr) << describe(error).toStdString();
        EXPECT_EQ(result.text, text);
        // audioSeconds gives the recording length, 40 s, whatever the language.
        EXPECT_NEAR(result.audioSeconds, 40.0, 1e-9);
    }
}
