/*
 * Exercises AppModel through ModelHarness, whose doubles stand in for the settings store, speech
 * service, recorder and system access. The tests check what reaches the store on creation and on
 * change, and how dictation reacts to permission and device changes. Installed-model markers are
 * folders under LocalSpeech::folder; writeMarker creates them and the fixture's TearDown removes
 * them, so one test's install does not leak into the next. A parameterised suite makes the
 * settings file unwritable in two ways and checks that each change is reported, stays in effect
 * for the session, and is all saved once the file can be written again.
 */
#include "helpers/ModelDoubles.h"

#include "Services/LocalSpeech.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

void removeMarkers()
{
    // Deletes every local model's folder recursively, whether or not the test created it.
    for (auto model : allLocalModels)
        QDir(LocalSpeech::folder(model)).removeRecursively();
}

class AppModelTest : public ::testing::Test {
protected:
    void TearDown() override { removeMarkers(); }
};

} // namespace

TEST_F(AppModelTest, FreshStoreWritesOnlyTheObservedSettings)
{
    ModelHarness h;
    EXPECT_EQ(h.defaults->boolean("local.selected"), false);
    // The first-run flag is written as false, not merely read as false; model and mode stay
    // unwritten and fall back to parakeet and hold mode.
    EXPECT_TRUE(h.defaults->contains("local.selected"));
    EXPECT_EQ(h.defaults->string("local.language"), QStringLiteral("Русский"));
    EXPECT_EQ(h.defaults->string("ui.appearance"), QStringLiteral("Светлая"));
    EXPECT_FALSE(h.defaults->contains("local.model"));
    EXPECT_FALSE(h.defaults->contains("local.mode"));
    EXPECT_EQ(h.model->selectedModel(), LocalModelChoice::parakeet);
    EXPECT_EQ(h.model->mode(), QStringLiteral("Удержание"));
    EXPECT_EQ(h.model->section(), Section::settings);
    EXPECT_EQ(h.model->settingsTab(), QStringLiteral("Модели"));
    EXPECT_EQ(h.model->shortcutLabel(), QStringLiteral("Ctrl Alt Пробел"));
    EXPECT_TRUE(h.model->dictionaryRules().isEmpty());
    EXPECT_TRUE(h.model->microphone());
    EXPECT_EQ(h.model->audioInputs().size(), 1);
    EXPECT_TRUE(h.speech->preparations.empty());
}

TEST_F(AppModelTest, StoredModelWordsAndFallback)
{
    struct Case {
        const char* stored;
        LocalModelChoice expected;
    } cases[] = {{"whisper", LocalModelChoice::whisper}, {"gigaam", LocalModelChoice::gigaam},
        {"parakeet", LocalModelChoice::parakeet}, {"Whisper", LocalModelChoice::parakeet}, {"", LocalModelChoice::parakeet}};
    for (const auto& c : cases) {
        ModelHarness h(true, false, [&](Defaults& d) { d.setObject("local.model", QString::fromUtf8(c.stored)); });
        EXPECT_EQ(h.model->selectedModel(), c.expected) << c.stored;
        // The fallback is used only in memory; the stored word is left as it was.
        EXPECT_EQ(h.defaults->string("local.model"), QString::fromUtf8(c.stored)) << "never written back";
    }
}

TEST_F(AppModelTest, DiscoveryOfAnInstalledModel)
{
    // The same installed marker gives opposite outcomes depending on the harness's second
    // argument.
    writeMarker(LocalModelChoice::parakeet);
    {
        ModelHarness h(true, true);
        EXPECT_TRUE(h.model->localSelected());
        EXPECT_TRUE(h.defaults->boolean("local.selected"));
    }
    {
        ModelHarness h(true, false);
        EXPECT_FALSE(h.model->localSelected());
        EXPECT_FALSE(h.defaults->boolean("local.selected"));
    }
}

TEST_F(AppModelTest, GigaAMForcesRussianAtCreation)
{
    ModelHarness h(true, false, [](Defaults& d) {
        d.setObject("local.model", QStringLiteral("gigaam"));
        d.setObject("local.language", QStringLiteral("English"));
    });
    EXPECT_EQ(h.model->language(), QStringLiteral("Русский"));
    // GigaAM replaces the stored English with Russian and writes it back at once.
    EXPECT_EQ(h.defaults->string("local.language"), QStringLiteral("Русский"));
}

TEST_F(AppModelTest, ToggleModeRestoredAndWrittenBack)
{
    ModelHarness h(true, false, [](Defaults& d) { d.setObject("local.mode", QStringLiteral("Переключение")); });
    EXPECT_EQ(h.model->mode(), QStringLiteral("Переключение"));
    EXPECT_EQ(h.model->phase(), DictationPhase::idle);
    EXPECT_EQ(h.defaults->string("local.mode"), QStringLiteral("Переключение"));
    // Restoring toggle mode runs the mode observer once, and it cancels the recorder even though
    // nothing is recording.
    EXPECT_EQ(h.recorder->cancels, 1) << "the mode observer cancels (nothing running)";
}

TEST_F(AppModelTest, UnknownStoredStringsAreKept)
{
    ModelHarness h(true, false, [](Defaults& d) {
        d.setObject("local.language", QStringLiteral("Deutsch"));
        d.setObject("ui.appearance", QStringLiteral("Sepia"));
    });
    EXPECT_EQ(h.model->language(), QStringLiteral("Deutsch"));
    EXPECT_EQ(h.model->appearance(), QStringLiteral("Sepia"));
}

TEST_F(AppModelTest, MalformedDictionaryIsLeftUntouched)
{
    const QByteArray broken = QByteArrayLiteral("[{\"id\": 12}");
    ModelHarness h(true, false, [&](Defaults& d) { d.setObject("local.dictionary", broken); });
    EXPECT_TRUE(h.model->dictionaryRules().isEmpty());
    // Unparseable JSON leaves the rules empty and the stored bytes unchanged.
    EXPECT_EQ(h.defaults->data("local.dictionary"), broken);
}

TEST_F(AppModelTest, InputName)
{
    ModelHarness h;
    // With no input chosen the system default's name is shown; an unknown UID shows the
    // disconnected label and no fallback.
    EXPECT_EQ(h.model->inputName(), QStringLiteral("Системный: Встроенный микрофон"));
    h.model->selectInput(QStringLiteral("usb-mic"));
    EXPECT_EQ(h.model->inputName(), QStringLiteral("USB Mic"));
    EXPECT_EQ(h.defaults->string("audio.inputUID"), QStringLiteral("usb-mic"));
    h.model->selectInput(QStringLiteral("gone"));
    EXPECT_EQ(h.model->inputName(), QStringLiteral("Микрофон отключён"));
}

TEST_F(AppModelTest, SelectInputDuringRecordingChangesNothing)
{
    ModelHarness h;
    h.makeReady();
    h.model->startDictation();
    ASSERT_EQ(h.model->phase(), DictationPhase::recording);
    // Selecting an input while recording is ignored: neither the model's UID nor the store
    // changes.
    h.model->selectInput(QStringLiteral("usb-mic"));
    EXPECT_TRUE(h.model->inputUID().isEmpty());
    EXPECT_FALSE(h.defaults->contains("audio.inputUID"));
}

TEST_F(AppModelTest, WithdrawnPermissionCancelsTheDictation)
{
    ModelHarness h;
    h.makeReady();
    h.model->startDictation();
    ASSERT_EQ(h.model->phase(), DictationPhase::recording);
    // Refreshing with permissions still granted keeps recording; a denied microphone or lost trust
    // each stop dictation, and the microphone case also drops the recorder's session.
    h.model->refreshPermissions();
    EXPECT_EQ(h.model->phase(), DictationPhase::recording) << "granted stays granted";
    h.system->status = SystemAccess::MicrophoneStatus::denied;
    h.model->refreshPermissions();
    EXPECT_EQ(h.model->phase(), DictationPhase::idle);
    EXPECT_FALSE(h.recorder->current.has_value());

    h.system->status = SystemAccess::MicrophoneStatus::authorized;
    h.model->refreshPermissions();
    h.model->startDictation();
    ASSERT_EQ(h.model->phase(), DictationPhase::recording);
    h.system->trusted = false;
    h.model->refreshPermissions();
    EXPECT_EQ(h.model->phase(), DictationPhase::idle);
}

TEST_F(AppModelTest, PermissionRequestsOpenTheirPanes)
{
    ModelHarness h;
    // With the status already decided, a request opens the system pane; with notDetermined it asks
    // instead, and the stored answer callback updates the model.
    h.model->requestMicrophone();
    EXPECT_EQ(h.system->microphonePanes, 1);
    h.system->status = SystemAccess::MicrophoneStatus::notDetermined;
    h.model->requestMicrophone();
    EXPECT_EQ(h.system->microphonePanes, 1);
    ASSERT_TRUE(h.system->pendingAnswer);
    h.system->status = SystemAccess::MicrophoneStatus::authorized;
    h.system->pendingAnswer();
    EXPECT_TRUE(h.model->microphone());

    h.model->requestAccessibility();
    EXPECT_EQ(h.system->prompts, 1);
    EXPECT_EQ(h.system->accessibilityPanes, 1) << "opened even when already trusted";
}

TEST_F(AppModelTest, StartLocalServicesLoadsOnlyOnce)
{
    writeMarker(LocalModelChoice::parakeet);
    ModelHarness h(true, true);
    // The first call starts one preparation with download false; once it completes without error,
    // a second call starts no preparation but still refreshes input devices.
    h.model->startLocalServices();
    ASSERT_EQ(h.speech->preparations.size(), 1u);
    EXPECT_FALSE(h.speech->preparations[0].download);
    h.speech->preparations[0].done(nullptr);
    h.system->inputs.clear();
    h.model->startLocalServices();
    EXPECT_EQ(h.speech->preparations.size(), 1u);
    EXPECT_TRUE(h.model->audioInputs().isEmpty()) << "devices refreshed on every call";
}

TEST_F(AppModelTest, EqualAssignmentStoresWithoutNotifyingButObserverRuns)
{
    ModelHarness h;
    int changes = 0;
    QObject::connect(h.model.get(), &AppModel::languageChanged, [&] { ++changes; });
    // Removing the key first shows that setting an equal value still stores it through the
    // observer, though no change signal is emitted.
    h.defaults->remove("local.language");
    h.model->setLanguage(QStringLiteral("Русский"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(h.defaults->string("local.language"), QStringLiteral("Русский"));
    h.model->setLanguage(QStringLiteral("English"));
    EXPECT_EQ(changes, 1);
}

namespace {

// How a settings file ends up unwritable: something else in its place, or its mode.
struct Unwritable {
    const char* name;
    std::function<void(const QString& path)> spoil;
    std::function<void(const QString& path)> repair;
    bool rootWritesAnyway;
};

class UnsavedSettings : public testing::TestWithParam<Unwritable> {};

} // namespace

TEST_P(UnsavedSettings, AreReportedAndKeptForTheSession)
{
    const Unwritable& c = GetParam();
    if (c.rootWritesAnyway && ::geteuid() == 0)
        GTEST_SKIP() << "root writes a read-only file anyway";
    // Repair undoes the damage in its destructor, so a failed assertion does not leave a spoiled
    // path for later tests; path stays empty until the harness names the file.
    struct Repair {
        std::function<void(const QString&)> repair;
        QString path;
        ~Repair()
        {
            if (!path.isEmpty())
                repair(path);
        }
    } repair{c.repair, {}};
    // The callback runs while the harness prepares the store, before the model exists, so creation
    // already meets the unwritable file.
    ModelHarness h(true, false, [&](Defaults& d) {
        repair.path = d.fileName();
        c.spoil(repair.path);
    });
    StagedModel& m = *h.model;
    const QString message = unsavedSettingsMessage(*h.defaults);
    // Creation writes the first-run flag, the language and the appearance back.
    EXPECT_EQ(m.localError().toStdString(), message.toStdString());

    struct Change {
        const char* name;
        std::function<void()> make;
        std::function<bool()> kept;
    } const changes[] = {
        {"appearance", [&] { m.setAppearance(QStringLiteral("Тёмная")); },
            [&] { return h.defaults->string("ui.appearance") == QStringLiteral("Тёмная"); }},
        {"mode", [&] { m.setMode(QStringLiteral("Переключение")); },
            [&] { return h.defaults->string("local.mode") == QStringLiteral("Переключение"); }},
        {"language", [&] { m.setLanguage(QStringLiteral("English")); },
            [&] { return h.defaults->string("local.language") == QStringLiteral("English"); }},
        {"input", [&] { m.selectInput(QStringLiteral("usb-mic")); },
            [&] { return h.defaults->string("audio.inputUID") == QStringLiteral("usb-mic"); }},
        {"model", [&] { m.selectModel(LocalModelChoice::whisper); },
            [&] { return h.defaults->string("local.model") == QStringLiteral("whisper"); }},
        {"dictionary", [&] { m.addDictionaryRule(QStringLiteral("гит хаб"), QStringLiteral("GitHub")); },
            [&] { return h.defaults->data("local.dictionary").has_value(); }},
        {"first-run choice", [&] { m.save(); }, [&] { return h.defaults->boolean("local.selected") == false; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // The error is cleared before each change, so a message afterwards shows that this change
        // failed to save.
        m.setLocalError(QString());
        change.make();
        EXPECT_EQ(m.localError().toStdString(), message.toStdString());
        EXPECT_TRUE(change.kept()) << "the value holds for this session";
    }
    // The values hold in memory for the session even though none was saved.
    EXPECT_EQ(m.appearance(), QStringLiteral("Тёмная"));
    EXPECT_EQ(m.mode(), QStringLiteral("Переключение"));
    EXPECT_EQ(m.dictionaryRules().size(), 1);

    // Once the file can be written again, the next change saves everything kept so far.
    c.repair(repair.path);
    // With the file writable again, this one change saves every kept value and clears the error.
    m.setAppearance(QStringLiteral("Светлая"));
    EXPECT_TRUE(m.localError().isEmpty()) << m.localError().toStdString();
    // A copy, read by a store of its own, shows what reached the disk and not what is cached.
    QTemporaryDir copyFolder;
    const QString copy = copyFolder.filePath(QStringLiteral("copy.ini"));
    ASSERT_TRUE(QFile::copy(h.defaults->fileName(), copy));
    QSettings onDisk(copy, QSettings::IniFormat);
    EXPECT_EQ(onDisk.value("ui.appearance").toString().toStdString(), "Светлая");
    EXPECT_EQ(onDisk.value("local.mode").toString().toStdString(), "Переключение");
    EXPECT_EQ(onDisk.value("local.language").toString().toStdString(), "English");
    EXPECT_EQ(onDisk.value("audio.inputUID").toString().toStdString(), "usb-mic");
    EXPECT_EQ(onDisk.value("local.model").toString().toStdString(), "whisper");
    EXPECT_TRUE(onDisk.contains("local.dictionary"));
}

INSTANTIATE_TEST_SUITE_P(
    AppModelTest, UnsavedSettings,
    testing::Values(
        Unwritable{"FolderInPlaceOfTheFile", [](const QString& path) { QDir().mkpath(path); },
            [](const QString& path) { QDir().rmdir(path); }, false},
        Unwritable{"ReadOnlyFile",
            [](const QString& path) {
                // Creates an empty file, then takes away write permission for everyone.
                QDir().mkpath(QFileInfo(path).path());
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                file.close();
                file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            },
            [](const QString& path) { QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner); }, true}),
    [](const testing::TestParamInfo<Unwritable>& info) { return std::string(info.param.name); });
