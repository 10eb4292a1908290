#pragma once

#include "Platform/AudioInput.h"
#include "Services/AppSettings.h"
#include "Services/DictionaryRule.h"
#include "Services/DownloadStatus.h"
#include "Services/LocalModelChoice.h"
#include "Services/Task.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>

class Clock;
class Defaults;
class DictationPanel;
class Inserter;
class LocalKeyMonitor;
class Pasteboard;
class Recorder;
class Shortcuts;
class SpeechService;
class SystemAccess;

enum class DictationPhase { idle,
    recording,
    processing,
    result };

// The page value the model records; no window switches on it.
enum class Section { dictation,
    settings };
QString rawValue(Section section);
std::optional<Section> section(const QString& raw);

Q_DECLARE_METATYPE(DictationPhase)
Q_DECLARE_METATYPE(Section)
Q_DECLARE_METATYPE(LocalModelChoice)

// The services the model owns. Tests hand in doubles; the application's start hands in
// the live desktop's (LiveDesktop::services()).
struct AppServices {
    std::unique_ptr<SpeechService> speech;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<Inserter> inserter;
    std::unique_ptr<DictationPanel> panel; // null: a panel that shows nothing
    std::shared_ptr<SystemAccess> system;
    std::shared_ptr<Shortcuts> shortcuts; // null: no global shortcuts on this desktop
    std::shared_ptr<Clock> clock; // null: the system's clocks

    AppServices();
    AppServices(AppServices&&) noexcept;
    AppServices& operator=(AppServices&&) noexcept;
    ~AppServices();
};

// The single application model. Lives on the main thread for the whole process; every
// window, the tray menu and the recording panel read its properties and call it.
// Assigning a value equal to the current one stores it without a change signal, but the
// property's observer still runs.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<DictionaryRule> dictionaryRules READ dictionaryRules WRITE setDictionaryRules NOTIFY dictionaryRulesChanged)
    Q_PROPERTY(QString unreadableDictionary READ unreadableDictionary NOTIFY unreadableDictionaryChanged)
    Q_PROPERTY(Section section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(bool localSelected READ localSelected WRITE setLocalSelected NOTIFY localSelectedChanged)
    Q_PROPERTY(QString settingsTab READ settingsTab WRITE setSettingsTab NOTIFY settingsTabChanged)
    Q_PROPERTY(LocalModelChoice selectedModel READ selectedModel NOTIFY selectedModelChanged)
    Q_PROPERTY(bool installed READ installed NOTIFY installedChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool downloadError READ downloadError NOTIFY downloadErrorChanged)
    Q_PROPERTY(bool microphone READ microphone WRITE setMicrophone NOTIFY microphoneChanged)
    Q_PROPERTY(QList<AudioInput> audioInputs READ audioInputs WRITE setAudioInputs NOTIFY audioInputsChanged)
    Q_PROPERTY(QString inputUID READ inputUID WRITE setInputUID NOTIFY inputUIDChanged)
    Q_PROPERTY(bool accessibility READ accessibility WRITE setAccessibility NOTIFY accessibilityChanged)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(DictationPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QDateTime recordingStarted READ recordingStarted NOTIFY recordingStartedChanged)
    Q_PROPERTY(QString lastResult READ lastResult NOTIFY lastResultChanged)
    Q_PROPERTY(QString insertionStatus READ insertionStatus NOTIFY insertionStatusChanged)
    Q_PROPERTY(QString testText READ testText NOTIFY testTextChanged)
    Q_PROPERTY(bool isTesting READ isTesting NOTIFY isTestingChanged)
    Q_PROPERTY(bool testCompleted READ testCompleted NOTIFY testCompletedChanged)
    Q_PROPERTY(bool practiceCompleted READ practiceCompleted NOTIFY practiceCompletedChanged)
    Q_PROPERTY(bool editingShortcut READ editingShortcut WRITE setEditingShortcut NOTIFY editingShortcutChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QString downloadStage READ downloadStage NOTIFY downloadStageChanged)
    Q_PROPERTY(qint64 downloadedBytes READ downloadedBytes NOTIFY downloadedBytesChanged)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY totalBytesChanged)
    Q_PROPERTY(double bytesPerSecond READ bytesPerSecond NOTIFY bytesPerSecondChanged)
    Q_PROPERTY(QString localError READ localError NOTIFY localErrorChanged)
    Q_PROPERTY(double recognitionSeconds READ recognitionSeconds NOTIFY recognitionSecondsChanged)
    Q_PROPERTY(double audioSeconds READ audioSeconds NOTIFY audioSecondsChanged)
    Q_PROPERTY(double audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(bool preparing READ preparing NOTIFY preparingChanged)
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged)
    Q_PROPERTY(QString shortcutLabel READ shortcutLabel WRITE setShortcutLabel NOTIFY shortcutLabelChanged)
    Q_PROPERTY(bool canCancelDownload READ canCancelDownload NOTIFY canCancelDownloadChanged)
    Q_PROPERTY(bool accessibilitySettingsMissing READ accessibilitySettingsMissing NOTIFY accessibilitySettingsMissingChanged)
    Q_PROPERTY(bool microphoneSettingsMissing READ microphoneSettingsMissing NOTIFY microphoneSettingsMissingChanged)

public:
    AppModel(std::shared_ptr<Defaults> defaults, bool usePanel, std::shared_ptr<Pasteboard> resultPasteboard,
        bool discoverInstalledModels, AppServices services, QObject* parent = nullptr);
    ~AppModel() override;

    const QList<DictionaryRule>& dictionaryRules() const { return m_dictionaryRules; }
    // The file that holds the stored dictionary as it was when part of it could not be read;
    // empty when all of it was.
    const QString& unreadableDictionary() const { return m_unreadableDictionary; }
    Section section() const { return m_section; }
    bool localSelected() const { return m_localSelected; }
    const QString& settingsTab() const { return m_settingsTab; }
    LocalModelChoice selectedModel() const { return m_selectedModel; }
    bool installed() const { return m_installed; }
    bool downloading() const { return m_downloading; }
    double progress() const { return m_progress; }
    bool downloadError() const { return m_downloadError; }
    bool microphone() const { return m_microphone; }
    const QList<AudioInput>& audioInputs() const { return m_audioInputs; }
    const QString& inputUID() const { return m_inputUID; }
    bool accessibility() const { return m_accessibility; }
    const QString& mode() const { return m_mode; }
    const QString& language() const { return m_language; }
    const QString& appearance() const { return m_appearance; }
    DictationPhase phase() const { return m_phase; }
    const QDateTime& recordingStarted() const { return m_recordingStarted; }
    const QString& lastResult() const { return m_lastResult; }
    const QString& insertionStatus() const { return m_insertionStatus; }
    const QString& testText() const { return m_testText; }
    bool isTesting() const { return m_isTesting; }
    bool testCompleted() const { return m_testCompleted; }
    bool practiceCompleted() const { return m_practiceCompleted; }
    bool editingShortcut() const { return m_editingShortcut; }
    const QString& notice() const { return m_notice; }
    const QString& downloadStage() const { return m_downloadStage; }
    qint64 downloadedBytes() const { return m_downloadedBytes; }
    qint64 totalBytes() const { return m_totalBytes; }
    double bytesPerSecond() const { return m_bytesPerSecond; }
    const QString& localError() const { return m_localError; }
    double recognitionSeconds() const { return m_recognitionSeconds; }
    double audioSeconds() const { return m_audioSeconds; }
    double audioLevel() const { return m_audioLevel; }
    bool preparing() const { return m_preparing; }
    bool finishing() const { return m_finishing; }
    const QString& shortcutLabel() const { return m_shortcutLabel; }
    // The last attempt to open the desktop's accessibility settings found no settings program.
    bool accessibilitySettingsMissing() const { return m_accessibilitySettingsMissing; }
    // The same for the desktop's sound settings, which the microphone's buttons open.
    bool microphoneSettingsMissing() const { return m_microphoneSettingsMissing; }

    void setDictionaryRules(const QList<DictionaryRule>& value);
    void setSection(Section value);
    void setLocalSelected(bool value);
    void setSettingsTab(const QString& value);
    void setMicrophone(bool value);
    void setAudioInputs(const QList<AudioInput>& value);
    void setInputUID(const QString& value);
    void setAccessibility(bool value);
    void setMode(const QString& value);
    void setLanguage(const QString& value);
    void setAppearance(const QString& value);
    void setEditingShortcut(bool value);
    void setShortcutLabel(const QString& value);

    // Readiness and display values.
    bool canDictate() const;
    bool canChangeModel() const;
    QString inputName() const;
    QString downloadSummary() const;
    bool canCancelDownload() const;

    // Settings and permissions.
    void selectInput(const QString& uid);
    void startLocalServices();
    void requestMicrophone();
    void requestAccessibility();
    // The desktop's accessibility settings, where the accessibility bus is switched on.
    void openAccessibilitySettings();
    void save();
    void refreshPermissions();

    // Dictation.
    void registerShortcuts();
    void startDictation();
    void stopDictation();
    void cancelDictation();
    void copyResult();
    void beginTest();
    void shutdown();
    void showNotice(const QString& text);
    // The tray's menu opened or closed. The keys and clicks that work it reach only the menu,
    // so they are no sign of the user leaving the field being dictated into when the menu
    // itself stops the dictation; the text is then pasted once the field has its focus back.
    void menuOpened();
    void menuClosed();

    // Model operations.
    void selectModel(LocalModelChoice model);
    void startDownload();
    void cancelDownload();
    void removeModel();

    // Personal dictionary.
    bool addDictionaryRule(const QString& heard, const QString& written);
    void toggleDictionaryRule(const QUuid& id);
    void removeDictionaryRule(const QUuid& id);

    // The services, for the shell and the windows that draw them.
    SpeechService& speech() const { return *m_speech; }
    Recorder& recorder() const { return *m_recorder; }
    Inserter& inserter() const { return *m_inserter; }
    DictationPanel& panel() const { return *m_panel; }
    Shortcuts* shortcuts() const { return m_shortcuts.get(); }
    Defaults& defaults() const { return *m_defaults; }
    bool usePanel() const { return m_usePanel; }

signals:
    void dictionaryRulesChanged();
    void unreadableDictionaryChanged();
    void sectionChanged();
    void localSelectedChanged();
    void settingsTabChanged();
    void selectedModelChanged();
    void installedChanged();
    void downloadingChanged();
    void progressChanged();
    void downloadErrorChanged();
    void microphoneChanged();
    void audioInputsChanged();
    void inputUIDChanged();
    void accessibilityChanged();
    void modeChanged();
    void languageChanged();
    void appearanceChanged();
    void phaseChanged();
    void recordingStartedChanged();
    void lastResultChanged();
    void insertionStatusChanged();
    void testTextChanged();
    void isTestingChanged();
    void testCompletedChanged();
    void practiceCompletedChanged();
    void editingShortcutChanged();
    void noticeChanged();
    void downloadStageChanged();
    void downloadedBytesChanged();
    void totalBytesChanged();
    void bytesPerSecondChanged();
    void localErrorChanged();
    void recognitionSecondsChanged();
    void audioSecondsChanged();
    void audioLevelChanged();
    void preparingChanged();
    void finishingChanged();
    void shortcutLabelChanged();
    // The preparation task came or went, or was cancelled.
    void canCancelDownloadChanged();
    void accessibilitySettingsMissingChanged();
    void microphoneSettingsMissingChanged();
    // A dictation the user asked for was refused, or broke off with an error: the notice or
    // error is there to be seen also when every window is closed or behind another application.
    void attentionNeeded();

protected:
    // What the model derives from its own work. Only the model sets it; tests and the preview
    // tool stage a state through a subclass of their own, and windows only read it.
    void setSelectedModel(LocalModelChoice value);
    void setInstalled(bool value);
    void setDownloading(bool value);
    void setProgress(double value);
    void setDownloadError(bool value);
    void setPhase(DictationPhase value);
    void setRecordingStarted(const QDateTime& value);
    void setLastResult(const QString& value);
    void setInsertionStatus(const QString& value);
    void setTestText(const QString& value);
    void setIsTesting(bool value);
    void setTestCompleted(bool value);
    void setPracticeCompleted(bool value);
    void setNotice(const QString& value);
    void setDownloadStage(const QString& value);
    void setDownloadedBytes(qint64 value);
    void setTotalBytes(qint64 value);
    void setBytesPerSecond(double value);
    void setLocalError(const QString& value);
    void setRecognitionSeconds(double value);
    void setAudioSeconds(double value);
    void setAudioLevel(double value);
    void setPreparing(bool value);
    void setFinishing(bool value);
    void setAccessibilitySettingsMissing(bool value);
    void setMicrophoneSettingsMissing(bool value);

private:
    friend class LocalKeyMonitor;

    void localSelectedObserver(bool old);
    void languageObserver(const QString& old);
    void appearanceObserver(const QString& old);
    void modeObserver(const QString& old);
    void microphoneObserver(bool old);
    void accessibilityObserver(bool old);

    void shortcutDown();
    void shortcutUp();
    void meterTick(const TaskHandle& task);
    void processAudio(const QString& path);
    void publishRecognition(const QString& text);
    void pasteResult(const QUuid& token);
    void showResult();
    void finishRecognition(const QString& path);
    void hidePanel();
    void setCancelShortcutEnabled(bool enabled);
    QString currentShortcutLabel() const;

    void prepareModel(bool download);
    struct ProgressMailbox;
    void deliverProgress(const QUuid& token, const std::shared_ptr<ProgressMailbox>& mailbox);
    void updateProgress(const DownloadStatus& status);
    void saveDictionary();
    void restoreDictionary();
    bool keepUnreadableDictionary();
    void reportSettingsWrite(bool written);

    // Observed state.
    QList<DictionaryRule> m_dictionaryRules;
    Section m_section = Section::settings;
    bool m_localSelected = false;
    QString m_settingsTab = QStringLiteral("Модели");
    LocalModelChoice m_selectedModel = LocalModelChoice::parakeet;
    bool m_installed = false;
    bool m_downloading = false;
    double m_progress = 0;
    bool m_downloadError = false;
    bool m_microphone = false;
    QList<AudioInput> m_audioInputs;
    QString m_inputUID;
    bool m_accessibility = false;
    QString m_mode = AppSettings::modeHold;
    QString m_language = AppSettings::languageRussian;
    QString m_appearance = AppSettings::appearanceLight;
    DictationPhase m_phase = DictationPhase::idle;
    QDateTime m_recordingStarted;
    QString m_lastResult;
    QString m_insertionStatus;
    QString m_testText;
    bool m_isTesting = false;
    bool m_testCompleted = false;
    bool m_practiceCompleted = false;
    bool m_editingShortcut = false;
    QString m_notice;
    QString m_downloadStage;
    qint64 m_downloadedBytes = 0;
    qint64 m_totalBytes = 0;
    double m_bytesPerSecond = 0;
    QString m_localError;
    double m_recognitionSeconds = 0;
    double m_audioSeconds = 0;
    double m_audioLevel = 0;
    bool m_preparing = false;
    bool m_finishing = false;
    QString m_shortcutLabel = QStringLiteral("Ctrl Alt Пробел");
    bool m_accessibilitySettingsMissing = false;
    bool m_microphoneSettingsMissing = false;

    // Plain state.
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<SpeechService> m_speech;
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<Inserter> m_inserter;
    TaskHandle m_panelDismissTask;
    std::shared_ptr<Pasteboard> m_resultPasteboard;
    TaskHandle m_meterTask;
    bool m_startupDone = false;
    QDateTime m_progressDate;
    qint64 m_progressBytes = 0;
    std::chrono::steady_clock::time_point m_progressApplied;
    QUuid m_downloadID = QUuid::createUuid();
    std::shared_ptr<Defaults> m_defaults;
    TaskHandle m_downloadTask;
    std::optional<QString> m_temporaryAudioURL;
    TaskHandle m_transcriptionTask;
    TaskHandle m_noticeTask;
    QUuid m_operationID = QUuid::createUuid();
    bool m_shortcutHeld = false;
    bool m_menuOpen = false;
    bool m_stoppedFromMenu = false;
    // After a stop, the paste waits until then for the field's focus to return.
    std::optional<std::chrono::steady_clock::time_point> m_focusReturnDeadline;
    TaskHandle m_pasteTask;
    bool m_shortcutsRegistered = false;
    LocalKeyMonitor* m_localKeyMonitor = nullptr;
    std::unique_ptr<DictationPanel> m_panel;
    bool m_discoverInstalledModels = false;
    bool m_usePanel = false;
    std::shared_ptr<SystemAccess> m_system;
    std::shared_ptr<Shortcuts> m_shortcuts;
    bool m_settingsSaved = true;
    // The stored dictionary that could not be read whole, until a copy of it is on the disk.
    QByteArray m_unreadableDictionaryData;
    QString m_unreadableDictionary;
};
