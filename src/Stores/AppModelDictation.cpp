// AppModel's dictation: the shortcuts, recording and its meter, recognition, the personal
// dictionary's pass, the clipboard and the paste, the panel.

#include "Stores/AppModel.h"

#include "Base/LocalFailure.h"
#include "Platform/Pasteboard.h"
#include "Platform/Shortcuts.h"
#include "Services/Clock.h"
#include "Services/Inserter.h"
#include "Services/PersonalDictionary.h"
#include "Services/Recorder.h"
#include "Services/RecordingSink.h"
#include "Services/SpeechService.h"
#include "Services/SystemAccess.h"
#include "Stores/DictationPanel.h"
#include "Stores/LocalKeyMonitor.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

namespace {

using std::chrono::milliseconds;

// The meter loop's period while recording.
constexpr milliseconds meterInterval{100};
// The panel stays a moment after a result so that its check mark is seen.
constexpr milliseconds panelDismissDelay{150};
// A notice clears itself after this long.
constexpr milliseconds noticeDuration{3000};
// How long after the stop (or after the tray's menu closes) the paste waits for the field to
// have its focus back, and how often it looks. Qt, GTK 3 and Firefox fields show it back
// within 40 ms of the menu hiding; the limit leaves a slow application ample time.
constexpr milliseconds focusReturnLimit{1000};
constexpr milliseconds focusReturnPoll{20};

} // namespace

QString AppModel::currentShortcutLabel() const
{
    if (!m_shortcuts || !m_shortcuts->shortcut(ShortcutName::dictation))
        return QStringLiteral("Не задано");
    const QString text = m_shortcuts->displayText(ShortcutName::dictation);
    // Another application holding the keys would swallow every press; say so where the keys are shown.
    if (!m_shortcuts->isAvailable(ShortcutName::dictation))
        return text + QStringLiteral(" (занято другим приложением)");
    return text;
}

void AppModel::setCancelShortcutEnabled(bool enabled)
{
    if (!m_shortcuts)
        return;
    if (enabled)
        m_shortcuts->enable(ShortcutName::cancelDictation);
    else
        m_shortcuts->disable(ShortcutName::cancelDictation);
}

void AppModel::registerShortcuts()
{
    if (m_shortcutsRegistered)
        return;
    m_shortcutsRegistered = true;
    startLocalServices();
    setShortcutLabel(currentShortcutLabel());
    setCancelShortcutEnabled(false);
    QPointer<AppModel> self(this);
    if (m_shortcuts) {
        m_shortcuts->onKeyDown(ShortcutName::dictation, [self] {
            if (self)
                self->shortcutDown();
        });
        m_shortcuts->onKeyUp(ShortcutName::dictation, [self] {
            if (self)
                self->shortcutUp();
        });
        // A key another program held is asked for again until it is ours; the label follows.
        m_shortcuts->onAvailabilityChange([self] {
            if (self)
                self->setShortcutLabel(self->currentShortcutLabel());
        });
    }
    m_localKeyMonitor = new LocalKeyMonitor(this);
    QCoreApplication::instance()->installEventFilter(m_localKeyMonitor);
    if (m_shortcuts) {
        m_shortcuts->onKeyDown(ShortcutName::cancelDictation, [self] {
            if (self)
                self->cancelDictation();
        });
    }
}

void AppModel::shortcutDown()
{
    if (m_shortcutHeld || m_editingShortcut)
        return;
    m_shortcutHeld = true;
    if (m_mode == AppSettings::modeToggle && m_phase == DictationPhase::recording)
        stopDictation();
    else
        startDictation();
}

void AppModel::shortcutUp()
{
    if (!m_shortcutHeld)
        return;
    m_shortcutHeld = false;
    if (m_mode == AppSettings::modeHold)
        stopDictation();
}

void AppModel::startDictation()
{
    refreshPermissions();
    if (m_phase == DictationPhase::recording || m_phase == DictationPhase::processing)
        return;
    if (m_transcriptionTask)
        return;
    if (!canDictate()) {
        if (!m_installed)
            showNotice(QStringLiteral("Откройте настройки и дождитесь готовности модели."));
        else if (!m_microphone)
            showNotice(QStringLiteral("Разрешите микрофон в Настройках → Разрешения."));
        else
            showNotice(QStringLiteral("Завершите настройку приложения перед диктовкой."));
        emit attentionNeeded();
        return;
    }
    if (m_panelDismissTask)
        m_panelDismissTask->cancel();
    setLocalError(QString());
    setLastResult(QString());
    setTestText(QString());
    setAudioLevel(0);
    setTestCompleted(false);
    // The recorder starts before the focus is read: reading it over the accessibility bus
    // takes tens of milliseconds, and the first word must not be clipped meanwhile.
    try {
        m_recorder->start(m_inputUID);
    } catch (...) {
        setLocalError(describe(std::current_exception()));
        m_inserter->clear();
        emit attentionNeeded();
        return;
    }
    m_inserter->capture();
    m_focusReturnDeadline.reset();
    m_operationID = QUuid::createUuid();
    setRecordingStarted(m_clock->currentDateTime());
    setPhase(DictationPhase::recording);
    if (m_usePanel) {
        // Escape works from the moment the phase says recording, even while the panel is
        // still being laid out and mapped.
        setCancelShortcutEnabled(true);
        m_panel->show(this);
    }
    m_meterTask = makeTask();
    meterTick(m_meterTask);
}

void AppModel::meterTick(const TaskHandle& task)
{
    if (task->isCancelled())
        return;
    sleepThen(*m_clock, this, meterInterval, task, [this, task] {
        if (m_phase != DictationPhase::recording)
            return;
        setAudioLevel(m_recorder->level());
        if (const auto failure = m_recorder->failure()) {
            cancelDictation();
            setLocalError(describe(failure));
            emit attentionNeeded();
            return;
        }
        if (!m_inputUID.isEmpty()) {
            // Asking the audio server here would block the main thread on it ten times a second.
            const auto inputs = m_system->announcedAudioInputs();
            const bool present = std::any_of(inputs.begin(), inputs.end(),
                [&](const AudioInput& input) { return input.id == m_inputUID; });
            if (!present) {
                cancelDictation();
                setLocalError(QStringLiteral("Микрофон отключён. Подключите его или выберите другой."));
                setAudioInputs(m_system->audioInputs());
                emit attentionNeeded();
                return;
            }
        }
        if (m_recordingStarted.msecsTo(m_clock->currentDateTime()) >= qint64(SpeechService::longestRecording * 1000)) {
            stopDictation();
            return;
        }
        meterTick(task);
    });
}

void AppModel::stopDictation()
{
    if (m_phase != DictationPhase::recording)
        return;
    std::optional<QString> url;
    try {
        url = m_recorder->stop();
    } catch (...) {
        const auto error = std::current_exception();
        cancelDictation();
        setLocalError(describe(error));
        emit attentionNeeded();
        return;
    }
    if (!url)
        return;
    // Firefox takes the shortcut's key grab for its window's deactivation: once the key is up
    // it reports its document focused for a moment before the field again, and a quick
    // recognition can land in that moment.
    m_focusReturnDeadline = m_clock->now() + focusReturnLimit;
    if (m_menuOpen)
        m_stoppedFromMenu = true;
    if (m_meterTask)
        m_meterTask->cancel();
    setAudioLevel(0);
    // The cap above is tested every 100 ms, so a capped recording holds a little more than
    // the service takes: cut it back so that the dictation is recognised instead of refused.
    RecordingSink::trim(*url, SpeechService::longestRecording);
    processAudio(*url);
}

void AppModel::processAudio(const QString& path)
{
    m_temporaryAudioURL = path;
    setPhase(DictationPhase::processing);
    setLocalError(QString());
    setLastResult(QString());
    setTestCompleted(false);
    const QUuid token = m_operationID;
    const QString language = m_language;
    const TaskHandle task = makeTask();
    m_transcriptionTask = task;
    QPointer<AppModel> self(this);
    m_speech->transcribe(path, language, task->token(),
        [self, task, token, path](SpeechResult result, std::exception_ptr error) {
            if (!self)
                return;
            if (!error && task->isCancelled())
                error = std::make_exception_ptr(Cancelled());
            if (error) {
                if (!task->isCancelled() && token == self->m_operationID) {
                    self->setLocalError(describe(error));
                    self->setPhase(DictationPhase::idle);
                    self->hidePanel();
                    emit self->attentionNeeded();
                }
            } else if (token == self->m_operationID) {
                self->setRecognitionSeconds(result.recognitionSeconds);
                self->setAudioSeconds(result.audioSeconds);
                if (result.text.isEmpty()) {
                    self->setPhase(DictationPhase::idle);
                    self->hidePanel();
                    self->showNotice(QStringLiteral("Речь не обнаружена. Попробуйте говорить ближе к микрофону."));
                } else {
                    self->publishRecognition(result.text);
                }
            }
            self->finishRecognition(path);
        });
}

void AppModel::finishRecognition(const QString& path)
{
    if (m_usePanel)
        setCancelShortcutEnabled(false);
    QFile::remove(path);
    m_temporaryAudioURL.reset();
    m_transcriptionTask.reset();
    setFinishing(false);
}

void AppModel::publishRecognition(const QString& text)
{
    setInsertionStatus(QString());
    const QString out = PersonalDictionary::apply(text, m_dictionaryRules);
    if (!out.trimmed().isEmpty()) {
        setLastResult(out);
        m_resultPasteboard->clearContents();
        m_resultPasteboard->setString(out);
        if (m_isTesting) {
            setTestText(out);
            setTestCompleted(true);
        }
    }
    if (!m_lastResult.isEmpty()) {
        pasteResult(m_operationID);
        return;
    }
    m_inserter->clear();
    m_focusReturnDeadline.reset();
    showResult();
}

void AppModel::pasteResult(const QUuid& token)
{
    if (token != m_operationID)
        return;
    // The field takes its focus back a moment after the shortcut's key or the tray's menu let
    // go of the keyboard; the recognition may be quicker. A key press, a click or another
    // application's activation meanwhile still drops the field.
    if (m_focusReturnDeadline && m_inserter->hasTarget() && m_clock->now() < *m_focusReturnDeadline
        && !m_inserter->targetFocused()) {
        m_pasteTask = makeTask();
        sleepThen(*m_clock, this, focusReturnPoll, m_pasteTask, [this, token] { pasteResult(token); });
        return;
    }
    m_focusReturnDeadline.reset();
    QString status;
    if (m_inserter->hasTarget() && m_inserter->insert(m_lastResult))
        status = QStringLiteral("Текст передан в исходное поле");
    else if (m_system->accessibilityTrusted())
        status = QStringLiteral("Текст в буфере. Для автовставки запускайте диктовку сочетанием клавиш из "
                                "текстового поля и сохраняйте курсор на месте.");
    else
        status = QStringLiteral("Текст в буфере. Включите «Специальные возможности» для автоматической вставки.");
    setInsertionStatus(status);
    showNotice(status);
    showResult();
}

void AppModel::showResult()
{
    setPhase(DictationPhase::result);
    if (m_panelDismissTask)
        m_panelDismissTask->cancel();
    m_panelDismissTask = makeTask();
    const QUuid token = m_operationID;
    sleepThen(*m_clock, this, panelDismissDelay, m_panelDismissTask, [this, token] {
        if (token == m_operationID && m_phase == DictationPhase::result)
            hidePanel();
    });
}

void AppModel::hidePanel()
{
    m_panel->hide();
}

void AppModel::cancelDictation()
{
    if (m_panelDismissTask) {
        m_panelDismissTask->cancel();
        m_panelDismissTask.reset();
    }
    if (m_pasteTask) {
        m_pasteTask->cancel();
        m_pasteTask.reset();
    }
    m_focusReturnDeadline.reset();
    m_operationID = QUuid::createUuid();
    setFinishing(m_transcriptionTask != nullptr);
    if (m_transcriptionTask)
        m_transcriptionTask->cancel();
    m_recorder->cancel();
    if (m_meterTask) {
        m_meterTask->cancel();
        m_meterTask.reset();
    }
    setAudioLevel(0);
    m_inserter->clear();
    setPhase(DictationPhase::idle);
    m_shortcutHeld = false;
    hidePanel();
    if (m_usePanel)
        setCancelShortcutEnabled(false);
}

void AppModel::copyResult()
{
    if (m_lastResult.isEmpty())
        return;
    m_resultPasteboard->clearContents();
    m_resultPasteboard->setString(m_lastResult);
    showNotice(QStringLiteral("Текст скопирован"));
    cancelDictation();
}

void AppModel::beginTest()
{
    if (canDictate() && (m_phase == DictationPhase::idle || m_phase == DictationPhase::result)) {
        setIsTesting(true);
        setTestCompleted(false);
        setSection(Section::dictation);
        setTestText(QString());
        setLastResult(QString());
        return;
    }
    if (canDictate() || m_finishing)
        showNotice(QStringLiteral("Сначала завершите текущую диктовку."));
    else
        showNotice(QStringLiteral("Завершите установку и настройку разрешений."));
}

void AppModel::showNotice(const QString& text)
{
    if (m_noticeTask)
        m_noticeTask->cancel();
    setNotice(text);
    m_noticeTask = makeTask();
    sleepThen(*m_clock, this, noticeDuration, m_noticeTask, [this] { setNotice(QString()); });
}

void AppModel::menuOpened()
{
    m_menuOpen = true;
    m_stoppedFromMenu = false;
    m_inserter->menuOpened();
}

void AppModel::menuClosed()
{
    if (!m_menuOpen)
        return;
    m_menuOpen = false;
    m_inserter->menuClosed(m_stoppedFromMenu);
    // The field's focus comes back only now.
    if (m_stoppedFromMenu && m_focusReturnDeadline)
        m_focusReturnDeadline = m_clock->now() + focusReturnLimit;
    m_stoppedFromMenu = false;
}

void AppModel::shutdown()
{
    cancelDownload();
    cancelDictation();
    if (m_temporaryAudioURL)
        QFile::remove(*m_temporaryAudioURL);
}
