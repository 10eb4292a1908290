/*
 * Drives LocalSpeech through its asynchronous load, transcribe, remove and prepare calls and
 * checks results, refusals and engine state. The Whisper engine is swapped for a scripted
 * recogniser, while Parakeet and GigaAM run for real on small generated model folders. Each helper
 * starts an operation with a completion callback that records into local or shared state. It then
 * spins the Qt event loop with QTest::qWaitFor until that callback has run. Two Gate objects let a
 * test freeze the worker thread inside recognition or loading, so it can probe what the service
 * refuses while an operation is still running.
 */
#include "helpers/GigaAMFolder.h"
#include "helpers/ParakeetFixture.h"
#include "helpers/WavFixture.h"

#include "Base/LocalFailure.h"
#include "Services/LocalSpeech.h"
#include "Services/RecordingSink.h"
#include "Services/WhisperRecognizer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cmath>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Holds a worker-thread call until the test lets it go.
class Gate {
public:
    // Only raises the flag and does not notify, because waiters sleep only until the flag clears;
    // any pass() after this blocks.
    void shut()
    {
        std::lock_guard lock(m_mutex);
        m_shut = true;
    }
    // Clears the flag and wakes every thread blocked in pass(), letting each of them return.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_shut = false;
        m_changed.notify_all();
    }
    // Called on the worker thread: it first records and announces that the call got here, then
    // sleeps until the gate is open. If the gate is already open, it returns at once.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_shut; });
    }
    // Polled from the test thread; once set it never resets, so it says whether any call has
    // passed this gate since construction.
    bool reached()
    {
        std::lock_guard lock(m_mutex);
        return m_reached;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_shut = false;
    bool m_reached = false;
};

// What the scripted Whisper recogniser was asked and answers.
struct WhisperScript {
    // Guards the recorded vectors, texts and unloads, because the worker thread writes them while
    // the test thread reads them.
    std::mutex mutex;
    std::vector<WhisperDecodingOptions> options;
    std::vector<std::size_t> sampleCounts;
    // Returned as-is by every scripted recognition; tests replace it to check how the service
    // joins and trims the pieces.
    std::vector<QString> texts = {QStringLiteral("текст")};
    int unloads = 0;
    Gate recognition;
    Gate loading;

    // Each recognition appends exactly one options entry, so its size is the number of engine
    // calls made so far.
    std::size_t calls()
    {
        std::lock_guard lock(mutex);
        return options.size();
    }
};

class ScriptedWhisper : public WhisperRecognizer {
public:
    explicit ScriptedWhisper(std::shared_ptr<WhisperScript> script)
        : m_script(std::move(script)) {}

    // The stop token is ignored, so any cancellation the tests observe has to come from the
    // service's own checks before or after this call.
    std::vector<QString> transcribeTexts(const std::vector<float>& samples, const WhisperDecodingOptions& options, std::stop_token) override
    {
        {
            std::lock_guard lock(m_script->mutex);
            m_script->options.push_back(options);
            m_script->sampleCounts.push_back(samples.size());
        }
        // Blocks outside the lock; holding the mutex here would stall the test thread's calls()
        // and other reads while the gate is shut.
        m_script->recognition.pass();
        std::lock_guard lock(m_script->mutex);
        return m_script->texts;
    }

    void unloadModels() override
    {
        std::lock_guard lock(m_script->mutex);
        ++m_script->unloads;
    }

private:
    std::shared_ptr<WhisperScript> m_script;
};

// The service with a scripted Whisper runtime; Parakeet and GigaAM are the real engines.
class Speech : public LocalSpeech {
public:
    using LocalSpeech::engineLoaded;
    using LocalSpeech::load;

    // Shared with every ScriptedWhisper this service creates, so the script outlives each
    // recogniser the service unloads or replaces.
    std::shared_ptr<WhisperScript> whisper = std::make_shared<WhisperScript>();
    // When false, whisper loads go to the real engine; one test uses this to check a real load
    // from an empty folder.
    bool scriptedWhisper = true;
    // When set, this overrides the manifest the service would use for any model, so preparation
    // can be checked against a locally built file list.
    std::optional<ModelManifest> list;

protected:
    ModelManifest manifest(LocalModelChoice model) const override { return list ? *list : LocalSpeech::manifest(model); }

    std::unique_ptr<SpeechRecognizer> makeRecognizer(LocalModelChoice model, const QString& directory,
        std::stop_token stop) override
    {
        // Only whisper is scripted; every other choice, and whisper with scripting off, reaches
        // the real engine factory.
        if (model != LocalModelChoice::whisper || !scriptedWhisper)
            return LocalSpeech::makeRecognizer(model, directory, stop);
        // Every scripted whisper load passes the loading gate, so a test that shuts it beforehand
        // freezes the load at this point.
        whisper->loading.pass();
        return std::make_unique<ScriptedWhisper>(whisper);
    }
};

// Filled by a completion callback; done is assigned last, so once a poll sees it true the other
// fields are already set.
struct Outcome {
    bool done = false;
    bool onMainThread = false;
    SpeechResult result;
    std::exception_ptr error;
};

// Timeout in milliseconds for each qWaitFor, long enough for the real engines to load and decode.
constexpr int patience = 120000;

QString message(const std::exception_ptr& error)
{
    return describe(error);
}

// A recording as the recorder writes it: 16 kHz mono 16-bit.
QByteArray recording(const std::vector<std::int16_t>& samples)
{
    // Header size is the byte count of the data, two bytes per 16-bit sample: one second of 16000
    // samples gives 32000.
    return RecordingSink::wavHeader(std::uint32_t(samples.size() * 2)) + pcm16(samples);
}

// Produces a 220 Hz sine sampled at 16 kHz; with the default amplitude the peak is lround(0.3 *
// 32767) = 9830.
std::vector<std::int16_t> tone(std::size_t count, double amplitude = 0.3)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = std::int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 220.0 * double(i) / 16000)));
    return samples;
}

class TestLocalSpeech : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts without model folders.
        QDir(QFileInfo(LocalSpeech::folder()).path()).removeRecursively();
    }

    QString file(const QByteArray& bytes)
    {
        // The counter gives each call a distinct name, so one test can write several recordings in
        // the same temporary directory.
        const QString path = temporary.filePath(QStringLiteral("recording%1.wav").arg(++files));
        writeFile(path, bytes);
        return path;
    }

    // The callback captures locals by reference; the event loop has to run inside qWaitFor before
    // the callback can set done.
    std::exception_ptr load(LocalModelChoice model, const QString& directory, std::stop_token stop = {})
    {
        bool done = false;
        std::exception_ptr error;
        speech.load(model, directory, stop, [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, patience));
        return error;
    }

    std::shared_ptr<Outcome> startTranscribe(const QString& path, const QString& language, std::stop_token stop = {})
    {
        // Kept in a shared_ptr because the callback can fire after startTranscribe returns, while
        // the test is still polling.
        auto outcome = std::make_shared<Outcome>();
        speech.transcribe(path, language, stop, [outcome](SpeechResult result, std::exception_ptr error) {
            outcome->result = result;
            outcome->error = error;
            // Records which thread delivered the result, so transcribe() can require delivery on
            // the application's main thread.
            outcome->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            outcome->done = true;
        });
        return outcome;
    }

    // Besides waiting, it checks that every completed transcription came back on the main thread
    // and left the service idle.
    Outcome transcribe(const QString& path, const QString& language = QStringLiteral("Авто"), std::stop_token stop = {})
    {
        auto outcome = startTranscribe(path, language, stop);
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, patience));
        EXPECT_TRUE(outcome->onMainThread);
        EXPECT_FALSE(speech.busy());
        return *outcome;
    }

    std::exception_ptr remove(LocalModelChoice model)
    {
        bool done = false;
        std::exception_ptr error;
        speech.remove(model, [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, patience));
        return error;
    }

    QString parakeetFolder(const ParakeetFolderOptions& options)
    {
        // Clears any earlier contents first, so the folder holds only the files written for these
        // options.
        const QString path = LocalSpeech::folder(LocalModelChoice::parakeet);
        QDir(path).removeRecursively();
        writeParakeetFolder(path, options);
        return path;
    }

    // Says "привет" on the first frame and nothing after it.
    static ParakeetFolderOptions greeting()
    {
        ParakeetFolderOptions options;
        options.steps = {{0, 0, parakeetBlank, 5, 0}, {0, 1, 5, 9, 1}};
        options.offPathToken = parakeetBlank;
        options.offPathDurationIndex = 4;
        return options;
    }

    QTemporaryDir temporary;
    int files = 0;
    Speech speech;
};

} // namespace

// With nothing loaded, recognition is refused with the not-ready message and no model becomes
// active.
TEST_F(TestLocalSpeech, RefusesToRecogniseBeforeAModelIsLoaded)
{
    const Outcome outcome = transcribe(file(recording(tone(16000))));
    EXPECT_EQ(message(outcome.error), QStringLiteral("Модель ещё готовится. Дождитесь готовности."));
    EXPECT_EQ(speech.activeModel(), std::nullopt);
}

TEST_F(TestLocalSpeech, ShortOrQuietRecordingsGiveEmptyTextWithoutAnEngine)
{
    // The scripted whisper never reads its directory, so loading from the folder that SetUp just
    // removed still succeeds.
    ASSERT_EQ(load(LocalModelChoice::whisper, LocalSpeech::folder()), nullptr);
    struct Case {
        const char* name;
        std::vector<std::int16_t> samples;
        bool recognised;
    };
    const std::vector<Case> cases = {
        {"0.2 s", tone(3200), false},
        {"0.25 s", tone(4000), true},
        {"no samples", {}, false},
        {"digital silence", std::vector<std::int16_t>(16000, 0), false},
        // 3/32768 is an rms just under 0.0001, 4/32768 just over it.
        {"three steps of hum", std::vector<std::int16_t>(16000, 3), false},
        {"four steps of hum", std::vector<std::int16_t>(16000, -4), true},
    };
    for (const Case& c : cases) {
        // The call count before each case shows whether this case alone reached the engine.
        const std::size_t before = speech.whisper->calls();
        const Outcome outcome = transcribe(file(recording(c.samples)));
        ASSERT_EQ(outcome.error, nullptr) << c.name << ": " << message(outcome.error).toStdString();
        // Duration is reported even when the engine is skipped: 3200 samples give 3200 / 16000 =
        // 0.2 s.
        EXPECT_DOUBLE_EQ(outcome.result.audioSeconds, double(c.samples.size()) / 16000) << c.name;
        EXPECT_EQ(speech.whisper->calls(), before + (c.recognised ? 1 : 0)) << c.name;
        if (c.recognised) {
            EXPECT_EQ(outcome.result.text, QStringLiteral("текст")) << c.name;
            // Recognition time is positive only when the engine actually ran; skipped cases report
            // exactly zero.
            EXPECT_GT(outcome.result.recognitionSeconds, 0.0) << c.name;
        } else {
            EXPECT_TRUE(outcome.result.text.isEmpty()) << c.name;
            EXPECT_EQ(outcome.result.recognitionSeconds, 0.0) << c.name;
        }
    }
}

TEST_F(TestLocalSpeech, TenMinutesAreTheLongestRecording)
{
    ASSERT_EQ(load(LocalModelChoice::whisper, LocalSpeech::folder()), nullptr);
    const std::size_t longest = 600 * 16000;
    // 600 s at 16 kHz is 9,600,000 samples; one more sample puts the recording just over the
    // limit.
    std::vector<std::int16_t> samples = tone(longest + 1);

    const QString oneMore = file(recording(samples));
    const Outcome refused = transcribe(oneMore);
    EXPECT_EQ(message(refused.error), QStringLiteral("Запись длиннее 10 минут. Выберите более короткий файл."));
    EXPECT_EQ(speech.whisper->calls(), 0u);
    // Deletes the roughly 19 MB rejected file so that only one large recording is on disk at a
    // time.
    QFile::remove(oneMore);

    // Dropping the extra sample leaves exactly 9,600,000 samples, i.e. 600.0 s, which must be
    // accepted.
    samples.pop_back();
    const Outcome accepted = transcribe(file(recording(samples)));
    ASSERT_EQ(accepted.error, nullptr) << message(accepted.error).toStdString();
    EXPECT_EQ(accepted.result.audioSeconds, 600.0);
    ASSERT_EQ(speech.whisper->calls(), 1u);
    // The engine receives every sample of a 16 kHz mono recording, with none trimmed at the limit.
    EXPECT_EQ(speech.whisper->sampleCounts[0], longest);
}

TEST_F(TestLocalSpeech, WhisperGetsTheLanguageOrDetectsIt)
{
    ASSERT_EQ(load(LocalModelChoice::whisper, LocalSpeech::folder()), nullptr);
    const QString path = file(recording(tone(8000)));
    // Only the two named languages map to a code; an unrecognised name and an empty string both
    // fall back to detection, like the auto choice.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("Русский"), QStringLiteral("ru")},
        {QStringLiteral("English"), QStringLiteral("en")},
        {QStringLiteral("Авто"), std::nullopt},
        {QStringLiteral("Deutsch"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [language, code] : cases) {
        ASSERT_EQ(transcribe(path, language).error, nullptr);
        // Safe to read without the script mutex here, because the transcription has already
        // finished.
        const WhisperDecodingOptions options = speech.whisper->options.back();
        EXPECT_EQ(options.language, code) << language.toStdString();
        EXPECT_EQ(options.detectLanguage, !code.has_value()) << language.toStdString();
        EXPECT_EQ(options.task, WhisperDecodingOptions::Task::transcribe);
    }
}

TEST_F(TestLocalSpeech, WhisperTextsAreJoinedWithSpacesAndOnlyTheEndsTrimmed)
{
    ASSERT_EQ(load(LocalModelChoice::whisper, LocalSpeech::folder()), nullptr);
    const QString path = file(recording(tone(8000)));
    // Pieces are joined with one space and only the outer ends are trimmed: "один" + " " + " два "
    // gives "один  два " and ends up as "один  два".
    const std::vector<std::pair<std::vector<QString>, QString>> cases = {
        {{QStringLiteral("один"), QStringLiteral(" два ")}, QStringLiteral("один  два")},
        {{QStringLiteral("\n один"), QStringLiteral("два\n")}, QStringLiteral("один два")},
        {{QStringLiteral(" ")}, QString()},
        {{}, QString()},
    };
    for (const auto& [texts, expected] : cases) {
        speech.whisper->texts = texts;
        EXPECT_EQ(transcribe(path).result.text, expected);
    }
}

TEST_F(TestLocalSpeech, ParakeetRecognisesWithAFreshDecoderEveryTime)
{
    const QString folder = parakeetFolder(greeting());
    ASSERT_EQ(load(LocalModelChoice::parakeet, folder), nullptr);
    EXPECT_EQ(speech.activeModel(), LocalModelChoice::parakeet);
    const QString path = file(recording(tone(8000)));
    // The same recording gives the same text for every language, and repeated runs carry no
    // decoder state over.
    for (const QString& language : {QStringLiteral("Русский"), QStringLiteral("English"), QStringLiteral("Авто")}) {
        const Outcome outcome = transcribe(path, language);
        ASSERT_EQ(outcome.error, nullptr) << message(outcome.error).toStdString();
        EXPECT_EQ(outcome.result.text, QStringLiteral("привет")) << "the leading word space is trimmed";
    }
}

TEST_F(TestLocalSpeech, TheLastLoadedEngineIsActiveAndRemovalLeavesTheOthers)
{
    const QString parakeet = parakeetFolder(greeting());
    ASSERT_EQ(load(LocalModelChoice::parakeet, parakeet), nullptr);
    // Creates the whisper folder with an installed.json file, so that removal has a real folder to
    // delete.
    QDir().mkpath(LocalSpeech::folder());
    writeFile(QDir(LocalSpeech::folder()).filePath(QStringLiteral("installed.json")), "{}");
    ASSERT_EQ(load(LocalModelChoice::whisper, LocalSpeech::folder()), nullptr);
    EXPECT_EQ(speech.activeModel(), LocalModelChoice::whisper);
    EXPECT_TRUE(speech.engineLoaded(LocalModelChoice::parakeet));
    EXPECT_TRUE(speech.engineLoaded(LocalModelChoice::whisper));
    const QString path = file(recording(tone(8000)));
    EXPECT_EQ(transcribe(path).result.text, QStringLiteral("текст"));

    ASSERT_EQ(remove(LocalModelChoice::whisper), nullptr);
    EXPECT_EQ(speech.activeModel(), std::nullopt);
    EXPECT_FALSE(speech.engineLoaded(LocalModelChoice::whisper));
    EXPECT_TRUE(speech.engineLoaded(LocalModelChoice::parakeet));
    // Removal unloads the scripted recogniser exactly once.
    EXPECT_EQ(speech.whisper->unloads, 1);
    EXPECT_FALSE(QFileInfo::exists(LocalSpeech::folder()));
    EXPECT_TRUE(QFileInfo::exists(QDir(parakeet).filePath(QStringLiteral("parakeet_v3_vocab.json"))));
    // Removing the active model leaves nothing active, even though Parakeet is still loaded, so
    // recognition is refused again.
    EXPECT_EQ(message(transcribe(path).error), QStringLiteral("Модель ещё готовится. Дождитесь готовности."));
}

TEST_F(TestLocalSpeech, RemovingAModelWhoseFolderIsMissingUnloadsItAndSucceeds)
{
    ASSERT_EQ(load(LocalModelChoice::whisper, LocalSpeech::folder()), nullptr);
    // The scripted load creates no folder, so the removal below runs against a folder that does
    // not exist.
    ASSERT_FALSE(QFileInfo::exists(LocalSpeech::folder()));
    EXPECT_EQ(remove(LocalModelChoice::whisper), nullptr);
    EXPECT_EQ(speech.whisper->unloads, 1);
    EXPECT_EQ(speech.activeModel(), std::nullopt);
    // Removing an inactive model leaves the active one alone.
    ASSERT_EQ(load(LocalModelChoice::whisper, LocalSpeech::folder()), nullptr);
    // Removing gigaam, which was never loaded here, succeeds and leaves whisper active.
    EXPECT_EQ(remove(LocalModelChoice::gigaam), nullptr);
    EXPECT_EQ(speech.activeModel(), LocalModelChoice::whisper);
}

TEST_F(TestLocalSpeech, OtherOperationsAreRefusedWhileOneRuns)
{
    ASSERT_EQ(load(LocalModelChoice::whisper, LocalSpeech::folder()), nullptr);
    // Shut before starting, so the worker blocks inside the scripted recognition.
    speech.whisper->recognition.shut();
    auto running = startTranscribe(file(recording(tone(8000))), QStringLiteral("Русский"));
    // Waits until the worker is actually inside the engine, so the refusals below happen during a
    // running operation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return speech.whisper->recognition.reached(); }, patience));
    EXPECT_TRUE(speech.busy());

    // Removal and loading are each refused, with their own messages.
    EXPECT_EQ(message(remove(LocalModelChoice::whisper)), QStringLiteral("Дождитесь завершения текущей операции."));
    EXPECT_EQ(message(load(LocalModelChoice::parakeet, LocalSpeech::folder(LocalModelChoice::parakeet))),
        QStringLiteral("Предыдущая операция ещё завершается. Повторите через несколько секунд."));
    // A second recognition is refused with the not-ready message rather than being queued behind
    // the first.
    auto second = startTranscribe(file(recording(tone(8000))), QStringLiteral("Русский"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->done; }, patience));
    EXPECT_EQ(message(second->error), QStringLiteral("Модель ещё готовится. Дождитесь готовности."));
    // The refused removal did not unload anything, and the first recognition is still held at the
    // gate.
    EXPECT_EQ(speech.whisper->unloads, 0);
    EXPECT_FALSE(running->done);

    // Releasing the gate lets the original recognition finish normally, with exactly one engine
    // call made in total.
    speech.whisper->recognition.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->done; }, patience));
    EXPECT_EQ(running->error, nullptr);
    EXPECT_EQ(running->result.text, QStringLiteral("текст"));
    EXPECT_FALSE(speech.busy());
    EXPECT_EQ(speech.whisper->calls(), 1u);
}

TEST_F(TestLocalSpeech, RecognitionIsRefusedWhileAModelLoads)
{
    // The first load passes the gate while it is still open; only the second load below is held.
    ASSERT_EQ(load(LocalModelChoice::whisper, LocalSpeech::folder()), nullptr);
    speech.whisper->loading.shut();
    bool loaded = false;
    // The callback here captures a local by reference, so the test waits below for it to run
    // before returning.
    speech.load(LocalModelChoice::whisper, LocalSpeech::folder(), {}, [&](std::exception_ptr) { loaded = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return speech.whisper->loading.reached(); }, patience));
    // Recognition during a load is refused with the same not-ready message used when no model
    // exists.
    auto refused = startTranscribe(file(recording(tone(8000))), QStringLiteral("Авто"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused->done; }, patience));
    EXPECT_EQ(message(refused->error), QStringLiteral("Модель ещё готовится. Дождитесь готовности."));
    speech.whisper->loading.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, patience));
}

TEST_F(TestLocalSpeech, CancellationEndsRecognitionWithTheCancellationError)
{
    ASSERT_EQ(load(LocalModelChoice::whisper, LocalSpeech::folder()), nullptr);
    const QString path = file(recording(tone(8000)));

    // A token that is already stopped ends recognition before the engine is called.
    std::stop_source before;
    before.request_stop();
    EXPECT_TRUE(isCancellation(transcribe(path, QStringLiteral("Авто"), before.get_token()).error));
    EXPECT_EQ(speech.whisper->calls(), 0u);

    std::stop_source during;
    speech.whisper->recognition.shut();
    auto running = startTranscribe(path, QStringLiteral("Авто"), during.get_token());
    ASSERT_TRUE(QTest::qWaitFor([&] { return speech.whisper->recognition.reached(); }, patience));
    // The stop is requested while the engine is blocked; the scripted engine then returns its
    // texts, yet the result is still the cancellation error.
    during.request_stop();
    speech.whisper->recognition.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->done; }, patience));
    EXPECT_TRUE(isCancellation(running->error));
    EXPECT_FALSE(speech.busy());
    // A cancelled recognition keeps the engine loaded and active, and the next transcription
    // works.
    EXPECT_EQ(speech.activeModel(), LocalModelChoice::whisper);
    EXPECT_EQ(transcribe(path).result.text, QStringLiteral("текст"));
}

TEST_F(TestLocalSpeech, AFailedOrCancelledLoadKeepsTheEngineThatWasThere)
{
    const QString good = parakeetFolder(greeting());
    ASSERT_EQ(load(LocalModelChoice::parakeet, good), nullptr);
    ASSERT_EQ(load(LocalModelChoice::whisper, LocalSpeech::folder()), nullptr);

    ParakeetFolderOptions damaged = greeting();
    // Only the vocabulary is changed, into one the Parakeet loader rejects; the other files are as
    // in the good folder.
    damaged.vocabulary = parakeetVocabulary({}, 8000);
    const QString bad = temporary.filePath(QStringLiteral("damaged"));
    writeParakeetFolder(bad, damaged);
    EXPECT_EQ(message(load(LocalModelChoice::parakeet, bad)), QStringLiteral("Неверный словарь Parakeet"));
    std::stop_source stop;
    stop.request_stop();
    // Loading the good folder with a token that is already stopped yields cancellation, not a
    // load.
    EXPECT_TRUE(isCancellation(load(LocalModelChoice::parakeet, good, stop.get_token())));
    // Neither the failed load nor the cancelled load changed the active model.
    EXPECT_EQ(speech.activeModel(), LocalModelChoice::whisper);

    // The Parakeet engine loaded first is still the one that answers.
    ASSERT_EQ(remove(LocalModelChoice::whisper), nullptr);
    EXPECT_TRUE(speech.engineLoaded(LocalModelChoice::parakeet));
}

TEST_F(TestLocalSpeech, WhisperCannotLoadFromAnEmptyFolder)
{
    // Uses the real whisper engine, so an empty folder has to fail, leaving nothing active and the
    // service idle.
    speech.scriptedWhisper = false;
    QDir().mkpath(LocalSpeech::folder());
    EXPECT_NE(load(LocalModelChoice::whisper, LocalSpeech::folder()), nullptr);
    EXPECT_EQ(speech.activeModel(), std::nullopt);
    EXPECT_FALSE(speech.busy());
}

TEST_F(TestLocalSpeech, ReaderErrorsPassUpAndOtherFormatsAreConverted)
{
    ASSERT_EQ(load(LocalModelChoice::whisper, LocalSpeech::folder()), nullptr);
    // Reader errors come back as messages: one for bytes that are not WAV, another for a file that
    // cannot be opened.
    EXPECT_EQ(message(transcribe(file("not a recording")).error), QStringLiteral("Файл записи не в формате WAV."));
    EXPECT_EQ(message(transcribe(temporary.filePath(QStringLiteral("absent.wav"))).error),
        QStringLiteral("Не удалось открыть аудиофайл."));

    // Interleaved pairs of equal values (i / 2 is the frame index) make one second of two-channel
    // float audio at 44.1 kHz.
    std::vector<float> stereo(44100 * 2);
    for (std::size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = float(0.2 * std::sin(2 * M_PI * 440.0 * double(i / 2) / 44100));
    const Outcome outcome = transcribe(file(wav({3, 2, 44100, 32}, float32(stereo))));
    ASSERT_EQ(outcome.error, nullptr) << message(outcome.error).toStdString();
    EXPECT_EQ(outcome.result.audioSeconds, 1.0);
    // 44100 frames become 16000 samples, one second at 16 kHz with the channels reduced to one
    // stream, since the count is not doubled.
    EXPECT_EQ(speech.whisper->sampleCounts.back(), 16000u);
}

TEST_F(TestLocalSpeech, GigaAMRecognisesEverythingButEnglishAsRussian)
{
    GigaAMFolder gigaam;
    gigaam.writeModel(GigaAMFolder::frameCountModel);
    ASSERT_EQ(load(LocalModelChoice::gigaam, gigaam.path()), nullptr);
    EXPECT_EQ(speech.activeModel(), LocalModelChoice::gigaam);
    // Half a second is 49 analysis frames, which this model spells out.
    const QString path = file(recording(tone(8000)));
    // Every language except English, including one with no mapping, is recognised as Russian.
    for (const QString& language : {QStringLiteral("Авто"), QStringLiteral("Русский"), QStringLiteral("Deutsch")}) {
        const Outcome outcome = transcribe(path, language);
        ASSERT_EQ(outcome.error, nullptr) << language.toStdString() << ": " << message(outcome.error).toStdString();
        EXPECT_EQ(outcome.result.text, QStringLiteral("49")) << language.toStdString();
    }
    const Outcome english = transcribe(path, QStringLiteral("English"));
    // English is refused, but the refusal leaves GigaAM active.
    EXPECT_EQ(message(english.error), QStringLiteral("GigaAM распознаёт русский. Для английского выберите Whisper или Parakeet."));
    EXPECT_EQ(speech.activeModel(), LocalModelChoice::gigaam);
    // A too short recording is decided before the language is looked at.
    const Outcome brief = transcribe(file(recording(tone(3200))), QStringLiteral("English"));
    // 3200 samples are 0.2 s, so the short-recording rule returns empty text with no error, even
    // for English.
    EXPECT_EQ(brief.error, nullptr);
    EXPECT_TRUE(brief.result.text.isEmpty());
}

TEST_F(TestLocalSpeech, GigaAMAndParakeetStayLoadedSideBySide)
{
    ASSERT_EQ(load(LocalModelChoice::parakeet, parakeetFolder(greeting())), nullptr);
    GigaAMFolder gigaam;
    gigaam.writeModel(GigaAMFolder::frameCountModel);
    // GigaAM, loaded second, becomes active; the text "49" below shows that it is the engine
    // answering.
    ASSERT_EQ(load(LocalModelChoice::gigaam, gigaam.path()), nullptr);
    const QString path = file(recording(tone(8000)));
    EXPECT_EQ(transcribe(path).result.text, QStringLiteral("49"));

    // Removing the inactive Parakeet deletes its folder but does not change which model is active.
    ASSERT_EQ(remove(LocalModelChoice::parakeet), nullptr);
    EXPECT_FALSE(QFileInfo::exists(LocalSpeech::folder(LocalModelChoice::parakeet)));
    EXPECT_EQ(speech.activeModel(), LocalModelChoice::gigaam) << "removing another model keeps the active one";
    EXPECT_EQ(transcribe(path).result.text, QStringLiteral("49"));

    // Removing the active GigaAM leaves nothing active and unloads its engine.
    ASSERT_EQ(remove(LocalModelChoice::gigaam), nullptr);
    EXPECT_EQ(speech.activeModel(), std::nullopt);
    EXPECT_FALSE(speech.engineLoaded(LocalModelChoice::gigaam));
}

TEST_F(TestLocalSpeech, PreparingAnInstalledParakeetFolderLoadsTheRealEngine)
{
    const QString folder = parakeetFolder(greeting());
    ModelManifest list;
    // Builds a manifest from the files actually on disk, with each file's byte size and SHA-256
    // hex digest.
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        list.files.append({name, QStringLiteral("http://127.0.0.1:9/") + name, bytes.size(),
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()), true});
    }
    ASSERT_EQ(list.files.size(), 5);
    // From now on, manifest() returns this list for every model choice.
    speech.list = list;

    // Preparation runs twice to show that the second run finds the engine already in memory.
    for (int run = 0; run < 2; ++run) {
        bool done = false;
        std::exception_ptr error;
        int reports = 0;
        speech.prepare(
            LocalModelChoice::parakeet, false, [&](const DownloadStatus&) { ++reports; }, {},
            [&](std::exception_ptr e) {
                error = e;
                done = true;
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, patience));
        ASSERT_EQ(error, nullptr) << message(error).toStdString();
        EXPECT_EQ(speech.activeModel(), LocalModelChoice::parakeet);
        // The second preparation finds the engine in memory and reports nothing.
        EXPECT_EQ(reports, run == 0 ? 6 : 0);
    }
    // After preparation, installed.json is present in the folder, and the real engine decodes the
    // greeting.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("installed.json"))));
    EXPECT_EQ(transcribe(file(recording(tone(8000)))).result.text, QStringLiteral("привет"));
}
