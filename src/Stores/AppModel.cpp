// AppModel's state: construction, stored settings, the setters the windows bind to, microphones.

#include "Stores/AppModel.h"

#include "Platform/Defaults.h"
#include "Platform/Pasteboard.h"
#include "Platform/Shortcuts.h"
#include "Services/AppSettings.h"
#include "Services/Clock.h"
#include "Services/Inserter.h"
#include "Services/LocalSpeech.h"
#include "Services/Recorder.h"
#include "Services/SystemAccess.h"
#include "Stores/DictationPanel.h"

#include <QDir>
#include <QPointer>

using namespace AppSettings;

namespace {

// Stores the value either way; tells whether observers must be notified.
template <class T>
bool assign(T& field, const T& value)
{
    // A NaN double never equals itself, so setting NaN again still counts as a change.
    const bool changed = !(field == value);
    field = value;
    return changed;
}

} // namespace

QString rawValue(Section section)
{
    // Every section other than dictation gets the settings label; section() maps each label back.
    return section == Section::dictation ? QStringLiteral("Диктовка") : QStringLiteral("Настройки");
}

std::optional<Section> section(const QString& raw)
{
    // Tries each section's label; a string matching neither gives nullopt.
    for (auto value : {Section::dictation, Section::settings})
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

AppServices::AppServices() = default;
AppServices::AppServices(AppServices&&) noexcept = default;
AppServices& AppServices::operator=(AppServices&&) noexcept = default;
AppServices::~AppServices() = default;

AppModel::AppModel(std::shared_ptr<Defaults> defaults, bool usePanel, std::shared_ptr<Pasteboard> resultPasteboard,
    bool discoverInstalledModels, AppServices services, QObject* parent)
    : QObject(parent)
    , m_clock(services.clock ? std::move(services.clock) : Clock::system())
    , m_speech(std::move(services.speech))
    , m_recorder(std::move(services.recorder))
    , m_inserter(std::move(services.inserter))
    , m_resultPasteboard(std::move(resultPasteboard))
    , m_defaults(std::move(defaults))
    , m_panel(std::move(services.panel))
    , m_discoverInstalledModels(discoverInstalledModels)
    , m_usePanel(usePanel)
    , m_system(std::move(services.system))
    , m_shortcuts(std::move(services.shortcuts))
{
    // Both dates start at construction time, so they hold a real time before any recording.
    m_recordingStarted = m_clock->currentDateTime();
    m_progressDate = m_recordingStarted;
    // A missing panel is replaced by one whose show and hide do nothing, so m_panel is never null
    // after construction.
    if (!m_panel) {
        struct NoPanel final : DictationPanel {
            void show(AppModel*) override {}
            void hide() override {}
        };
        m_panel = std::make_unique<NoPanel>();
    }
    // Unrecognised words give Parakeet, and nothing is written back until the user chooses.
    m_selectedModel = localModelChoice(m_defaults->string(keyModel).value_or(QString()))
                          .value_or(LocalModelChoice::parakeet);
    // A recognised choice other than Whisper or GigaAM is treated as Parakeet too.
    if (m_selectedModel != LocalModelChoice::whisper && m_selectedModel != LocalModelChoice::gigaam)
        m_selectedModel = LocalModelChoice::parakeet;

    // A stored false is overridden when discovery is on and the chosen model is already installed.
    bool selected = m_defaults->boolean(keySelected);
    if (!selected && m_discoverInstalledModels)
        selected = LocalSpeech::isInstalled(m_selectedModel);
    // Going through the setter also runs its observer, which writes the selection back to the
    // settings.
    setLocalSelected(selected);

    setLanguage(m_defaults->string(keyLanguage).value_or(languageRussian));
    // GigaAM forces Russian whatever language was stored, and the observer saves that.
    if (m_selectedModel == LocalModelChoice::gigaam)
        setLanguage(languageRussian);

    setAppearance(m_defaults->string(keyAppearance).value_or(appearanceLight));
    setMode(m_defaults->string(keyMode).value_or(modeHold));
    setPracticeCompleted(m_defaults->boolean(keyPracticeCompleted));

    restoreDictionary();

    // An empty UID stands for the system's default input, as inputName shows.
    setInputUID(m_defaults->string(keyInputUID).value_or(QString()));

    // Inputs and both permissions are read once here; refreshPermissions repeats the same three
    // reads later.
    setAudioInputs(m_system->audioInputs());
    setMicrophone(m_system->microphoneStatus() == SystemAccess::MicrophoneStatus::authorized);
    setAccessibility(m_system->accessibilityTrusted());
}

AppModel::~AppModel()
{
    // The tasks hold the model only weakly; cancelling keeps their timers from firing late.
    for (const auto& task : {m_panelDismissTask, m_meterTask, m_downloadTask, m_transcriptionTask, m_noticeTask})
        if (task)
            task->cancel();
}

// Each plain setter stores the value and signals only on a real change; setters with an observer
// run it afterwards on every call.
void AppModel::setDictionaryRules(const QList<DictionaryRule>& value)
{
    if (assign(m_dictionaryRules, value))
        emit dictionaryRulesChanged();
}

void AppModel::setSection(Section value)
{
    if (assign(m_section, value))
        emit sectionChanged();
}

// The observer runs even when the value is unchanged, so the setting is written on each call.
void AppModel::setLocalSelected(bool value)
{
    const auto old = m_localSelected;
    if (assign(m_localSelected, value))
        emit localSelectedChanged();
    localSelectedObserver(old);
}

void AppModel::setSettingsTab(const QString& value)
{
    if (assign(m_settingsTab, value))
        emit settingsTabChanged();
}

void AppModel::setSelectedModel(LocalModelChoice value)
{
    if (assign(m_selectedModel, value))
        emit selectedModelChanged();
}

void AppModel::setInstalled(bool value)
{
    if (assign(m_installed, value))
        emit installedChanged();
}

void AppModel::setDownloading(bool value)
{
    if (assign(m_downloading, value))
        emit downloadingChanged();
}

void AppModel::setProgress(double value)
{
    if (assign(m_progress, value))
        emit progressChanged();
}

void AppModel::setDownloadError(bool value)
{
    if (assign(m_downloadError, value))
        emit downloadErrorChanged();
}

// The observer cancels dictation only when access goes from granted to denied.
void AppModel::setMicrophone(bool value)
{
    const auto old = m_microphone;
    if (assign(m_microphone, value))
        emit microphoneChanged();
    microphoneObserver(old);
}

void AppModel::setAudioInputs(const QList<AudioInput>& value)
{
    if (assign(m_audioInputs, value))
        emit audioInputsChanged();
}

void AppModel::setInputUID(const QString& value)
{
    if (assign(m_inputUID, value))
        emit inputUIDChanged();
}

// Losing trust cancels dictation the same way; gaining it does nothing more.
void AppModel::setAccessibility(bool value)
{
    const auto old = m_accessibility;
    if (assign(m_accessibility, value))
        emit accessibilityChanged();
    accessibilityObserver(old);
}

// A repeated mode passes through the observer, which returns without writing.
void AppModel::setMode(const QString& value)
{
    const auto old = m_mode;
    if (assign(m_mode, value))
        emit modeChanged();
    modeObserver(old);
}

void AppModel::setLanguage(const QString& value)
{
    const auto old = m_language;
    if (assign(m_language, value))
        emit languageChanged();
    languageObserver(old);
}

void AppModel::setAppearance(const QString& value)
{
    const auto old = m_appearance;
    if (assign(m_appearance, value))
        emit appearanceChanged();
    appearanceObserver(old);
}

void AppModel::setPhase(DictationPhase value)
{
    if (assign(m_phase, value))
        emit phaseChanged();
}

void AppModel::setRecordingStarted(const QDateTime& value)
{
    if (assign(m_recordingStarted, value))
        emit recordingStartedChanged();
}

void AppModel::setLastResult(const QString& value)
{
    if (assign(m_lastResult, value))
        emit lastResultChanged();
}

void AppModel::setInsertionStatus(const QString& value)
{
    if (assign(m_insertionStatus, value))
        emit insertionStatusChanged();
}

void AppModel::setTestText(const QString& value)
{
    if (assign(m_testText, value))
        emit testTextChanged();
}

void AppModel::setIsTesting(bool value)
{
    if (assign(m_isTesting, value))
        emit isTestingChanged();
}

void AppModel::setTestCompleted(bool value)
{
    if (assign(m_testCompleted, value))
        emit testCompletedChanged();
}

void AppModel::setPracticeCompleted(bool value)
{
    if (assign(m_practiceCompleted, value))
        emit practiceCompletedChanged();
}

void AppModel::setEditingShortcut(bool value)
{
    if (assign(m_editingShortcut, value))
        emit editingShortcutChanged();
}

void AppModel::setNotice(const QString& value)
{
    if (assign(m_notice, value))
        emit noticeChanged();
}

void AppModel::setDownloadStage(const QString& value)
{
    if (assign(m_downloadStage, value))
        emit downloadStageChanged();
}

void AppModel::setDownloadedBytes(qint64 value)
{
    if (assign(m_downloadedBytes, value))
        emit downloadedBytesChanged();
}

void AppModel::setTotalBytes(qint64 value)
{
    if (assign(m_totalBytes, value))
        emit totalBytesChanged();
}

void AppModel::setBytesPerSecond(double value)
{
    if (assign(m_bytesPerSecond, value))
        emit bytesPerSecondChanged();
}

void AppModel::setLocalError(const QString& value)
{
    if (assign(m_localError, value))
        emit localErrorChanged();
}

void AppModel::setRecognitionSeconds(double value)
{
    if (assign(m_recognitionSeconds, value))
        emit recognitionSecondsChanged();
}

void AppModel::setAudioSeconds(double value)
{
    if (assign(m_audioSeconds, value))
        emit audioSecondsChanged();
}

void AppModel::setAudioLevel(double value)
{
    if (assign(m_audioLevel, value))
        emit audioLevelChanged();
}

void AppModel::setPreparing(bool value)
{
    if (assign(m_preparing, value))
        emit preparingChanged();
}

void AppModel::setFinishing(bool value)
{
    if (assign(m_finishing, value))
        emit finishingChanged();
}

void AppModel::setAccessibilitySettingsMissing(bool value)
{
    if (assign(m_accessibilitySettingsMissing, value))
        emit accessibilitySettingsMissingChanged();
}

void AppModel::setMicrophoneSettingsMissing(bool value)
{
    if (assign(m_microphoneSettingsMissing, value))
        emit microphoneSettingsMissingChanged();
}

void AppModel::setShortcutLabel(const QString& value)
{
    if (assign(m_shortcutLabel, value))
        emit shortcutLabelChanged();
}

void AppModel::localSelectedObserver(bool)
{
    // Writes the current value, not the old one passed in; reportSettingsWrite records the
    // outcome.
    reportSettingsWrite(m_defaults->setBool(keySelected, m_localSelected));
}

void AppModel::languageObserver(const QString&)
{
    reportSettingsWrite(m_defaults->setObject(keyLanguage, m_language));
}

void AppModel::appearanceObserver(const QString&)
{
    reportSettingsWrite(m_defaults->setObject(keyAppearance, m_appearance));
}

void AppModel::modeObserver(const QString& old)
{
    // Setting the same mode again writes nothing; a real change cancels any dictation before the
    // new mode is saved.
    if (old == m_mode)
        return;
    cancelDictation();
    reportSettingsWrite(m_defaults->setObject(keyMode, m_mode));
}

void AppModel::microphoneObserver(bool old)
{
    if (old && !m_microphone)
        cancelDictation();
}

void AppModel::accessibilityObserver(bool old)
{
    if (old && !m_accessibility)
        cancelDictation();
}

bool AppModel::canDictate() const
{
    // Dictation needs an installed model and microphone access, and waits while a download or
    // finishing step runs; accessibility is not checked here.
    return m_installed && m_microphone && !m_downloading && !m_finishing;
}

bool AppModel::canChangeModel() const
{
    // The model stays fixed from the start of recording until its text has been processed.
    return !m_downloading && !m_finishing && m_phase != DictationPhase::recording
        && m_phase != DictationPhase::processing;
}

QString AppModel::inputName() const
{
    // With no chosen input the label names the system default; a UID no longer among the inputs
    // shows as disconnected.
    if (m_inputUID.isEmpty())
        return QStringLiteral("Системный: ") + m_system->defaultInputName();
    for (const auto& input : m_audioInputs)
        if (input.id == m_inputUID)
            return input.name;
    return QStringLiteral("Микрофон отключён");
}

void AppModel::refreshPermissions()
{
    // Losing either permission cancels a running dictation through the observers.
    setAudioInputs(m_system->audioInputs());
    setMicrophone(m_system->microphoneStatus() == SystemAccess::MicrophoneStatus::authorized);
    setAccessibility(m_system->accessibilityTrusted());
}

void AppModel::startLocalServices()
{
    // Permissions are refreshed on every call; model preparation happens on the first call only,
    // and only with discovery on and the chosen model installed.
    refreshPermissions();
    if (m_startupDone)
        return;
    m_startupDone = true;
    if (!m_discoverInstalledModels)
        return;
    if (LocalSpeech::isInstalled(m_selectedModel))
        prepareModel(false);
}

void AppModel::selectInput(const QString& uid)
{
    // The input cannot change while recording or processing; the call is then ignored and nothing
    // is saved.
    if (m_phase == DictationPhase::recording || m_phase == DictationPhase::processing)
        return;
    setInputUID(uid);
    reportSettingsWrite(m_defaults->setObject(keyInputUID, uid));
}

void AppModel::requestMicrophone()
{
    // Only an undetermined status can show the system prompt; any other status opens the settings
    // instead.
    if (m_system->microphoneStatus() != SystemAccess::MicrophoneStatus::notDetermined) {
        // Without a settings program nothing opens; the windows then say what to do instead.
        setMicrophoneSettingsMissing(!m_system->openMicrophoneSettings());
        return;
    }
    // The callback may arrive after the model is gone; the QPointer turns it into a no-op then.
    QPointer<AppModel> self(this);
    m_system->requestMicrophoneAccess([self] {
        if (self)
            self->refreshPermissions();
    });
}

void AppModel::requestAccessibility()
{
    // Asks with the system prompt and records the current trust, then opens the settings in either
    // case.
    setAccessibility(m_system->accessibilityTrustedWithPrompt());
    openAccessibilitySettings();
}

void AppModel::openAccessibilitySettings()
{
    // Without a settings program nothing opens; the windows then say what to do instead.
    setAccessibilitySettingsMissing(!m_system->openAccessibilitySettings());
}

void AppModel::save()
{
    // Each write saves every value still waiting, so the last one tells the whole story.
    m_defaults->setBool(keySelected, m_localSelected);
    // All three values are written even when unchanged; only the last write's outcome is reported.
    m_defaults->setObject(keyLanguage, m_language);
    reportSettingsWrite(m_defaults->setObject(keyMode, m_mode));
}

void AppModel::reportSettingsWrite(bool written)
{
    // A setting that cannot reach the disk still holds for this session; the user must learn
    // that it will be gone after a restart instead of finding out then.
    const QString message = QStringLiteral("Не удалось сохранить настройки в файл «%1». Изменения действуют до выхода из приложения.")
                                .arg(QDir::toNativeSeparators(m_defaults->fileName()));
    // m_settingsSaved follows the latest write only.
    m_settingsSaved = written;
    // A failure shows the message; a later success clears it only if it is still this message, so
    // any other error stays shown.
    if (!written)
        setLocalError(message);
    else if (m_localError == message)
        setLocalError(QString());
}
