/*
 * Checks the development models committed under models/, once for each generated kind: the
 * make_dev_models tool must rebuild the committed folder byte for byte, files copied straight into
 * the install folder must prepare with downloads off and then transcribe, and a download-enabled
 * preparation must fetch each file once from the path the shipped list names. ServedSpeech points
 * that list at a local HttpTestServer, so downloads never leave the test. SetUp deletes the parent
 * directory of LocalSpeech::folder() before every test, so no earlier install is reused.
 */
#include "helpers/HttpTestServer.h"
#include "helpers/InstallingSpeech.h"
#include "helpers/WavFixture.h"

#include "Services/LocalSpeech.h"
#include "Services/RecordingSink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <random>

// The development model set committed under models/: what the shipped file lists describe and
// what the run command serves on loopback.
namespace {

// Root of the committed folders; committed() appends the install folder's own file name, so both
// trees use the same folder names.
const QString modelsRoot = QStringLiteral(DICTARO_SOURCE_DIR "/models");
// Prefix that every shipped download address must carry; ServedSpeech checks it and swaps it for
// the test server's address.
const QString shippedHost = QStringLiteral("http://127.0.0.1:47615");

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file compares equal only to
    // another missing or empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The shipped list with its loopback host swapped for the test's server, so the downloads
// follow the list's own paths; the volume always has room.
class ServedSpeech : public LocalSpeech {
public:
    QString host;

protected:
    ModelManifest manifest(LocalModelChoice model) const override
    {
        // Starts from the real list so file names, paths and any other fields stay exactly as
        // shipped.
        ModelManifest list = LocalSpeech::manifest(model);
        for (ModelManifest::File& file : list.files) {
            // Requiring the slash after the host keeps the replacement from cutting into a longer
            // host or port.
            EXPECT_TRUE(file.url.startsWith(shippedHost + QLatin1Char('/'))) << file.url.toStdString();
            // Only the first shippedHost.size() characters are replaced, so an address becomes
            // host followed by the list's own path.
            file.url.replace(0, shippedHost.size(), host);
        }
        return list;
    }
    // Reports 2^50 bytes free for any path, so a capacity check can never stop the download.
    std::optional<int64_t> availableCapacity(const QString&) const override { return int64_t(1) << 50; }
};

// The kinds make_dev_models writes: the option, the folder and its files.
struct GeneratedKind {
    // Passed to the tool as its argument; with its two leading dashes dropped it also names the
    // test instance.
    const char* option;
    LocalModelChoice model;
    // In the order entryList gives with QDir::Name, since the test compares the lists as they are.
    QStringList files;
};

// Lets gtest print a parameter as its option rather than as raw bytes.
void PrintTo(const GeneratedKind& kind, std::ostream* out)
{
    *out << kind.option;
}

const GeneratedKind generatedKinds[] = {
    {"--parakeet", LocalModelChoice::parakeet,
        {"Decoder.pt", "Encoder_v2.pt", "JointDecisionv3.pt", "Preprocessor.pt", "parakeet_v3_vocab.json"}},
    {"--whisper", LocalModelChoice::whisper,
        {"whisper-decoder.pt", "whisper-encoder.pt", "whisper-mel-filters.f32", "whisper-tokenizer.json"}},
};

class TestDevModels : public ::testing::TestWithParam<GeneratedKind> {
protected:
    // Removes the directory holding the install folders, so every test starts with nothing
    // installed.
    void SetUp() override { QDir(QFileInfo(LocalSpeech::folder()).path()).removeRecursively(); }

    // One second of seeded noise as the recorder writes it.
    QString noiseRecording()
    {
        // A fixed seed makes every run feed the same samples.
        std::mt19937 engine(7);
        std::uniform_int_distribution<int> level(-9000, 9000);
        std::vector<std::int16_t> samples(16000);
        for (std::int16_t& sample : samples)
            sample = std::int16_t(level(engine));
        const QString path = temporary.filePath(QStringLiteral("noise.wav"));
        // wavHeader takes the data size in bytes: 16000 samples × 2 bytes = 32000.
        writeFile(path, RecordingSink::wavHeader(std::uint32_t(samples.size() * 2)) + pcm16(samples));
        return path;
    }

    void expectTranscribes(LocalSpeech& speech)
    {
        bool done = false;
        std::exception_ptr error;
        // Noise has no known text, so only the error passed to the callback is checked.
        speech.transcribe(noiseRecording(), QStringLiteral("Авто"), {}, [&](SpeechResult, std::exception_ptr e) {
            error = e;
            done = true;
        });
        // qWaitFor runs the event loop while waiting, which lets the callback set done; the limit
        // is 120 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 120000));
        EXPECT_EQ(error, nullptr) << describe(error).toStdString();
    }

    LocalModelChoice model() const { return GetParam().model; }
    QString folderName() const { return QFileInfo(LocalSpeech::folder(model())).fileName(); }
    QString committed() const { return modelsRoot + QLatin1Char('/') + folderName(); }

    QTemporaryDir temporary;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Generated, TestDevModels, ::testing::ValuesIn(generatedKinds),
    [](const ::testing::TestParamInfo<GeneratedKind>& info) {
        // Skips the leading "--", so "--parakeet" names the instance "parakeet".
        return std::string(info.param.option + 2);
    });

TEST_P(TestDevModels, ToolWritesTheCommittedFolderByteForByte)
{
    // The tool writes into a temporary folder with the committed folder's name, leaving the source
    // tree untouched.
    const QString written = temporary.filePath(folderName());
    QProcess tool;
    tool.start(QStringLiteral(DICTARO_MAKE_DEV_MODELS), {QString::fromLatin1(GetParam().option), written});
    // A hang fails here after 120 s instead of blocking the suite.
    ASSERT_TRUE(tool.waitForFinished(120000)) << tool.errorString().toStdString();
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    // QDir::Hidden is included so a stray hidden file on either side makes the lists differ.
    const QStringList names = QDir(committed()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(names, QDir(written).entryList(QDir::Files | QDir::Hidden, QDir::Name));
    // Also pins the folder to the exact file names expected for this kind.
    EXPECT_EQ(names, GetParam().files);
    for (const QString& name : names) {
        // Whole contents are compared, so any byte that differs fails for that file.
        EXPECT_TRUE(contents(QDir(written).filePath(name)) == contents(QDir(committed()).filePath(name)))
            << name.toStdString() << " differs from the tool's output; regenerate the folder and its file list";
    }
}

TEST_P(TestDevModels, CommittedFolderPreparesWithoutDownloadAndTranscribes)
{
    const QString folder = LocalSpeech::folder(model());
    QDir().mkpath(folder);
    // The copies go straight into the install folder, so preparation finds every file already in
    // place.
    for (const QString& name : QDir(committed()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(committed()).filePath(name), QDir(folder).filePath(name)));

    LocalSpeech speech;
    // With downloads off (the download test shows this reports missing files on an empty folder),
    // success rests on the copied files alone.
    const Preparation preparation = prepareAndWait(speech, model(), false);
    ASSERT_TRUE(preparation.finished);
    ASSERT_EQ(preparation.error, nullptr) << preparation.message().toStdString();
    EXPECT_EQ(speech.activeModel(), model());
    // installed.json is expected once preparation succeeds.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("installed.json"))));
    expectTranscribes(speech);
}

TEST_P(TestDevModels, SetDownloadsFromTheAddressesItsShippedListNames)
{
    // Laid out as the run command serves models/: http://host/models/<Folder>/<path>.
    HttpTestServer server;
    // One route per committed file at /models/<Folder>/<name>, the layout the shipped list's paths
    // must match.
    for (const QString& name : QDir(committed()).entryList(QDir::Files)) {
        HttpTestServer::Route route;
        route.file = QFile::encodeName(QDir(committed()).filePath(name)).toStdString();
        server.setRoute(("/models/" + folderName() + "/" + name).toStdString(), route);
    }
    ServedSpeech speech;
    // server.url(QString()) is the server's base address, which replaces the shipped host.
    speech.host = server.url(QString());

    // Without downloads the empty install folder must be refused, which proves the later success
    // came from the server.
    const Preparation offline = prepareAndWait(speech, model(), false);
    EXPECT_EQ(offline.message(), QStringLiteral("Файлы модели отсутствуют или повреждены. Нажмите «Повторить» для восстановления."));

    const Preparation preparation = prepareAndWait(speech, model(), true);
    ASSERT_TRUE(preparation.finished);
    ASSERT_EQ(preparation.error, nullptr) << preparation.message().toStdString();
    EXPECT_EQ(speech.activeModel(), model());
    const QString folder = LocalSpeech::folder(model());
    for (const QString& name : QDir(committed()).entryList(QDir::Files)) {
        // Exactly one request per file: nothing is fetched twice and nothing is skipped.
        EXPECT_EQ(server.requestCount(("/models/" + folderName() + "/" + name).toStdString()), 1) << name.toStdString();
        // Downloaded files must equal the committed ones byte for byte.
        EXPECT_TRUE(contents(QDir(folder).filePath(name)) == contents(QDir(committed()).filePath(name)));
    }
    expectTranscribes(speech);
}
