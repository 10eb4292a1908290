/*
 * Checks the pure rules behind the settings window, the model tab and the dictionary editor,
 * mostly as tables of inputs set against the exact Russian texts, flags or states the views show.
 * Each table-driven test calls one rule per case and streams that case's inputs after the
 * assertion, so a failure names the row. ModelPicker works on the real model folder returned by
 * LocalSpeech::folder, wiping it before and after. ModelNotices reads the shipped notices and also
 * files written into a QTemporaryDir, so nothing outside that directory is left behind.
 */
#include "Services/LocalSpeech.h"
#include "Stores/AppModel.h"
#include "Views/DictionaryEditorRules.h"
#include "Views/ModelTabRules.h"
#include "Views/PreferencesRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace PreferencesRules;

namespace {

// Turns a QString into a std::string so EXPECT_EQ can compare rule texts directly with UTF-8
// literals and print both sides on failure.
std::string text(const QString& value)
{
    return value.toStdString();
}

} // namespace

// Tab titles are matched exactly: the empty string, a lowercase title, a trailing space or an
// unknown word all fall back to the control page rather than failing.
TEST(SettingsTabs, EveryTitleShowsItsPageAndAnythingElseShowsControl)
{
    EXPECT_EQ(tabTitles(), (QStringList{"Модели", "Управление", "Словарь", "Разрешения"}));
    const struct {
        const char* tab;
        SettingsPage page;
    } cases[] = {
        {"Модели", SettingsPage::models},
        {"Управление", SettingsPage::control},
        {"Словарь", SettingsPage::dictionary},
        {"Разрешения", SettingsPage::permissions},
        {"", SettingsPage::control},
        {"модели", SettingsPage::control}, // exact comparison, no case folding
        {"Модели ", SettingsPage::control},
        {"Диктовка", SettingsPage::control},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingsPage(QString::fromUtf8(c.tab)), c.page) << c.tab;
}

// The system entry always comes first, labelled with the default device's name and an empty uid,
// followed by the inputs in their given order. A stored uid missing from the list, such as "gone",
// is appended as a disconnected entry so the picker can still show what was chosen; "hdmi" is
// present, so nothing extra is added for it.
TEST(MicrophonePicker, ItemsKeepAnAbsentStoredDeviceVisible)
{
    const QList<AudioInput> inputs{{"usb", "USB Mic"}, {"hdmi", "HDMI"}};
    const PickerItem system{"Системный · Встроенный", ""};
    const PickerItem absent{"Выбранный микрофон отключён", "gone"};
    const struct {
        const char* name;
        QList<AudioInput> inputs;
        QString uid;
        QList<PickerItem> expected;
    } cases[] = {
        {"default device, no list", {}, "", {system}},
        {"default device chosen", inputs, "", {system, {"USB Mic", "usb"}, {"HDMI", "hdmi"}}},
        {"present device chosen", inputs, "hdmi", {system, {"USB Mic", "usb"}, {"HDMI", "hdmi"}}},
        {"absent device chosen", inputs, "gone", {system, {"USB Mic", "usb"}, {"HDMI", "hdmi"}, absent}},
        {"stored device, unreadable list", {}, "gone", {system, absent}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(microphoneItems("Встроенный", c.inputs, c.uid), c.expected) << c.name;
}

// The picker is locked only during recording and processing; the result phase counts as finished
// and unlocks it again.
TEST(MicrophonePicker, DisabledOnlyWhileRecordingOrRecognising)
{
    EXPECT_TRUE(microphonePickerEnabled(DictationPhase::idle));
    EXPECT_FALSE(microphonePickerEnabled(DictationPhase::recording));
    EXPECT_FALSE(microphonePickerEnabled(DictationPhase::processing));
    EXPECT_TRUE(microphonePickerEnabled(DictationPhase::result));
}

// No bar is shown when dictation cannot start or while recording or processing runs. Otherwise the
// accessibility flag picks the text: true gives the full-ready check mark, false gives the info
// icon saying auto-insertion is not permitted.
TEST(ReadinessBar, ShownWhenDictationCanStartAndNothingRuns)
{
    const Readiness both{"checkmark.circle.fill", "Диктовка и автовставка готовы", true};
    const Readiness dictationOnly{"info.circle", "Диктовка готова · автовставка не разрешена", false};
    const struct {
        bool canDictate;
        DictationPhase phase;
        bool accessibility;
        std::optional<Readiness> expected;
    } cases[] = {
        {true, DictationPhase::idle, true, both},
        {true, DictationPhase::result, true, both},
        {true, DictationPhase::idle, false, dictationOnly},
        {true, DictationPhase::result, false, dictationOnly},
        {true, DictationPhase::recording, true, std::nullopt},
        {true, DictationPhase::processing, false, std::nullopt},
        {false, DictationPhase::idle, true, std::nullopt},
        {false, DictationPhase::result, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readinessBar(c.canDictate, c.phase, c.accessibility), c.expected)
            << c.canDictate << " " << int(c.phase) << " " << c.accessibility;
}

// GigaAM is the only choice that disables the language picker, and its tooltip states the reason;
// the other models keep the generic tooltip.
TEST(LanguagePicker, GigaAMLocksItWithItsReason)
{
    EXPECT_TRUE(languagePickerEnabled(LocalModelChoice::whisper));
    EXPECT_TRUE(languagePickerEnabled(LocalModelChoice::parakeet));
    EXPECT_FALSE(languagePickerEnabled(LocalModelChoice::gigaam));
    EXPECT_EQ(text(languageToolTip(LocalModelChoice::gigaam)), "GigaAM распознаёт только русский язык");
    EXPECT_EQ(text(languageToolTip(LocalModelChoice::whisper)), "Язык диктовки");
    EXPECT_EQ(text(languageToolTip(LocalModelChoice::parakeet)), "Язык диктовки");
}

// The grant flag alone decides the status text and the button label, and the button's accessible
// name joins that label and the permission name with a colon.
TEST(PermissionCards, StatusAndButtonFollowTheGrant)
{
    EXPECT_EQ(permissionCard("Микрофон", false),
        (PermissionCard{"Нужно разрешение", false, "Разрешить", "Разрешить: Микрофон"}));
    EXPECT_EQ(permissionCard("Вставка текста", true),
        (PermissionCard{"Разрешено", true, "Настройки", "Настройки: Вставка текста"}));
}

// When the first flag is set the card shows downloading whatever the second flag says; only with
// it clear does the second choose between installed and notInstalled.
TEST(ModelCard, FirstApplicableStateWins)
{
    using ModelTabRules::CardState;
    EXPECT_EQ(ModelTabRules::cardState(true, true), CardState::downloading);
    EXPECT_EQ(ModelTabRules::cardState(true, false), CardState::downloading);
    EXPECT_EQ(ModelTabRules::cardState(false, true), CardState::installed);
    EXPECT_EQ(ModelTabRules::cardState(false, false), CardState::notInstalled);
}

// The percent is truncated rather than rounded, so 0.999 and 0.99999 both give 99. Values above 1
// clamp to 100, while negatives, NaN and both infinities give 0; note that +infinity yields 0, not
// 100 like 1.5 does.
TEST(ModelCard, PercentIsTheWholePartOfTheProgress)
{
    const struct {
        double progress;
        int percent;
    } cases[] = {
        {0, 0},
        {0.004, 0},
        {0.42, 42},
        {0.5, 50},
        {0.999, 99},
        {0.99999, 99},
        {1, 100},
        {1.5, 100},
        {-0.2, 0},
        {std::nan(""), 0},
        {INFINITY, 0},
        {-INFINITY, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelTabRules::wholePercent(c.progress), c.percent) << c.progress;
    // percentText uses the same truncated percent, so 0.999 reads as 99, not 100.
    EXPECT_EQ(text(ModelTabRules::percentText(0.999)), "99% файлов");
    EXPECT_EQ(text(ModelTabRules::percentText(0.42)), "42% файлов");
}

TEST(ModelCard, TextsPerModel)
{
    using namespace ModelTabRules;
    EXPECT_EQ(text(modelTexts(LocalModelChoice::whisper).title), "Whisper Large v3 Turbo");
    EXPECT_EQ(text(modelTexts(LocalModelChoice::parakeet).sizeText), "Около 632 МБ · 25 языков, включая русский");
    EXPECT_EQ(text(modelTexts(LocalModelChoice::gigaam).shortName), "GigaAM v3");
    EXPECT_EQ(text(installedDetail(LocalModelChoice::gigaam)), "Русский язык · Локальное распознавание");
    EXPECT_EQ(text(installedDetail(LocalModelChoice::whisper)), "Мультиязычная модель · Локальное распознавание");
    EXPECT_EQ(text(installedDetail(LocalModelChoice::parakeet)), "Мультиязычная модель · Локальное распознавание");
    EXPECT_EQ(text(rowIdentifier(LocalModelChoice::parakeet)), "model.parakeet");

    const NotInstalledLook plain = notInstalledLook(LocalModelChoice::whisper, false);
    EXPECT_EQ(text(plain.symbol), "arrow.down.circle");
    EXPECT_FALSE(plain.orange);
    EXPECT_EQ(text(plain.title), "Установите локальную модель");
    EXPECT_EQ(text(plain.detail), "Около 630 МБ · многоязычный");
    EXPECT_EQ(text(plain.button), "Установить модель");
    const NotInstalledLook interrupted = notInstalledLook(LocalModelChoice::whisper, true);
    EXPECT_EQ(text(interrupted.symbol), "exclamationmark.arrow.triangle.2.circlepath");
    EXPECT_TRUE(interrupted.orange);
    EXPECT_EQ(text(interrupted.title), "Загрузка прервана");
    EXPECT_EQ(text(interrupted.detail), "Файлы сохраняются. Можно повторить загрузку.");
    EXPECT_EQ(text(interrupted.button), "Повторить");
}

// Removing the folder first means a marker left over from an earlier run cannot make the first
// check pass.
TEST(ModelPicker, PresenceComesFromTheMarkerOnDisk)
{
    const QString folder = LocalSpeech::folder(LocalModelChoice::whisper);
    QDir(folder).removeRecursively();
    EXPECT_FALSE(LocalSpeech::isInstalled(LocalModelChoice::whisper));
    EXPECT_EQ(text(ModelTabRules::presenceText(false)), "Не скачана");
    QDir().mkpath(folder);
    QFile marker(QDir(folder).filePath("installed.json"));
    // isInstalled looks only for the marker file in that model's own folder, so the whisper marker
    // leaves gigaam uninstalled.
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly)); // empty: only its existence counts
    marker.close();
    EXPECT_TRUE(LocalSpeech::isInstalled(LocalModelChoice::whisper));
    EXPECT_FALSE(LocalSpeech::isInstalled(LocalModelChoice::gigaam));
    EXPECT_EQ(text(ModelTabRules::presenceText(true)), "На компьютере");
    QDir(folder).removeRecursively();
}

// With no argument the notices come from the shipped resource; a missing file yields
// noticesFallback, a single line that still names Parakeet, NVIDIA and the licence.
TEST(ModelNotices, ResourceFallbackAndUnreadableText)
{
    const QString shipped = ModelTabRules::modelNotices();
    EXPECT_TRUE(shipped.contains("OpenAI"));
    EXPECT_TRUE(shipped.contains("NVIDIA"));
    EXPECT_TRUE(shipped.contains("CC BY 4.0"));
    EXPECT_TRUE(shipped.contains("GigaAM"));

    QTemporaryDir dir;
    const QString fallback = ModelTabRules::modelNotices(dir.filePath("missing.md"));
    EXPECT_EQ(fallback, ModelTabRules::noticesFallback());
    EXPECT_FALSE(fallback.contains('\n'));
    EXPECT_TRUE(fallback.contains("Parakeet") && fallback.contains("NVIDIA") && fallback.contains("CC BY 4.0"));

    QFile broken(dir.filePath("broken.md"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("credits \xff\xfe\n");
    broken.close();
    // Bytes that are not valid UTF-8 give an empty string rather than the fallback, so an
    // unreadable file is distinguished from a missing one.
    EXPECT_TRUE(ModelTabRules::modelNotices(broken.fileName()).isEmpty());

    QFile markup(dir.filePath("markup.md"));
    ASSERT_TRUE(markup.open(QIODevice::WriteOnly));
    markup.write("# Заголовок\n**жирный**\n");
    markup.close();
    // Markdown comes back verbatim, markup and trailing newline included.
    EXPECT_EQ(text(ModelTabRules::modelNotices(markup.fileName())), "# Заголовок\n**жирный**\n");
}

// Each field needs at least one non-white-space character; Unicode spaces such as no-break and em
// space count as white space, while padding around real text is allowed.
TEST(DictionaryEditor, AddNeedsBothFieldsBeyondWhiteSpace)
{
    const struct {
        const char* heard;
        const char* written;
        bool enabled;
    } cases[] = {
        {"", "", false},
        {"   ", "  ", false},
        {"гит хаб", "", false},
        {"", "GitHub", false},
        {"гит хаб", " \n\t", false},
        {"\u00a0\u2003", "GitHub", false}, // no-break and em spaces are white space too
        {"гит хаб", "GitHub", true},
        {"  гит  ", "\nGitHub\n", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DictionaryEditorRules::canAdd(QString::fromUtf8(c.heard), QString::fromUtf8(c.written)), c.enabled)
            << c.heard << " → " << c.written;
}

// A refused add keeps both fields and sets the refusal message, even when the same message is
// already showing; a successful add empties all three texts, clearing any earlier refusal.
TEST(DictionaryEditor, RefusalKeepsTheFieldsAndSuccessClearsEverything)
{
    using DictionaryEditorRules::EditorTexts;
    const QString refusal = DictionaryEditorRules::refusalMessage();
    EXPECT_EQ(text(refusal),
        "Такое правило уже есть или превышен лимит: 100 символов слева, 300 справа, 200 правил.");
    EXPECT_EQ(DictionaryEditorRules::afterAdd({"Гит Хаб", "GitHub", ""}, false),
        (EditorTexts{"Гит Хаб", "GitHub", refusal}));
    EXPECT_EQ(DictionaryEditorRules::afterAdd({"Гит Хаб", "GitHub", refusal}, false),
        (EditorTexts{"Гит Хаб", "GitHub", refusal}));
    EXPECT_EQ(DictionaryEditorRules::afterAdd({"джава", "Java", refusal}, true), (EditorTexts{}));
    EXPECT_EQ(DictionaryEditorRules::afterAdd({"джава", "Java", ""}, true), (EditorTexts{}));
    // The row controls' accessible names prefix the rule's heard text, so each row's toggle and
    // delete buttons can be told apart.
    EXPECT_EQ(text(DictionaryEditorRules::toggleName("гит хаб")), "Применять: гит хаб");
    EXPECT_EQ(text(DictionaryEditorRules::removeName("гит хаб")), "Удалить правило: гит хаб");
    EXPECT_EQ(text(DictionaryEditorRules::emptyListText()),
        "Пока нет правил. Добавьте слово, которое часто приходится исправлять вручную.");
}
