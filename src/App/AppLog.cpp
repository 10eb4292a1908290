/*
 * Turns the model's change signals into log lines under the dictation, model and access
 * categories, and setUp picks the stderr line format. The constructor ties each model signal to a
 * lambda that reads the new value and logs only the states worth reporting. reportShortcuts is
 * called once the model has registered its shortcuts, as DictaroApp does, and reports which keys
 * actually reach the process.
 */
#include "App/AppLog.h"

#include "Base/Log.h"
#include "Platform/Shortcuts.h"
#include "Stores/AppModel.h"

namespace {

// Gives each of the four phases its log name; the "?" after the switch covers any value outside
// them, such as an integer cast into the enum.
const char* phaseName(DictationPhase phase)
{
    switch (phase) {
    case DictationPhase::idle:
        return "idle";
    case DictationPhase::recording:
        return "recording";
    case DictationPhase::processing:
        return "processing";
    case DictationPhase::result:
        return "result";
    }
    return "?";
}

} // namespace

void AppLog::setUp()
{
    // qEnvironmentVariableIsEmpty is also true when the variable is set but empty, so an empty
    // QT_MESSAGE_PATTERN still gets this format.
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{category} %{type}: %{message}"));
}

AppLog::AppLog(AppModel* model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    // The lambdas capture only the model; with this as the context object, every connection ends
    // when the AppLog is destroyed. An empty error, notice or status means it was cleared, and
    // nothing is logged.
    connect(model, &AppModel::localErrorChanged, this, [model] {
        if (!model->localError().isEmpty())
            qCWarning(lcDictation) << "error:" << model->localError();
    });
    connect(model, &AppModel::noticeChanged, this, [model] {
        if (!model->notice().isEmpty())
            qCInfo(lcDictation) << "notice:" << model->notice();
    });
    connect(model, &AppModel::insertionStatusChanged, this, [model] {
        if (!model->insertionStatus().isEmpty())
            qCInfo(lcDictation) << "insertion:" << model->insertionStatus();
    });
    connect(model, &AppModel::phaseChanged, this, [model] {
        qCDebug(lcDictation) << "phase" << phaseName(model->phase());
    });
    connect(model, &AppModel::downloadingChanged, this, [model] {
        qCInfo(lcModels) << (model->downloading() ? "preparing the model" : "model preparation ended");
    });
    connect(model, &AppModel::downloadErrorChanged, this, [model] {
        if (model->downloadError())
            qCWarning(lcModels) << "the model could not be prepared";
    });
    connect(model, &AppModel::installedChanged, this, [model] {
        qCInfo(lcModels) << (model->installed() ? "model ready" : "no model ready");
    });
    // Only the loss of the microphone is logged; getting it back is silent.
    connect(model, &AppModel::microphoneChanged, this, [model] {
        if (!model->microphone())
            qCWarning(lcAccess) << "no audio server answered: the microphone cannot record";
    });
    connect(model, &AppModel::accessibilityChanged, this, [model] {
        if (!model->accessibility())
            qCWarning(lcAccess) << "the accessibility bus is off: dictated text stays on the clipboard";
        else
            qCInfo(lcAccess) << "the accessibility bus is on";
    });
}

void AppLog::reportShortcuts()
{
    Shortcuts* shortcuts = m_model->shortcuts();
    // A null shortcuts object means the desktop offers no global shortcuts, so there is nothing to
    // check.
    if (!shortcuts) {
        qCWarning(lcDictation) << "this desktop offers no global shortcuts";
        return;
    }
    for (const QString& name : {ShortcutName::dictation, ShortcutName::cancelDictation}) {
        // A name with empty display text has no key bound, so it can neither be grabbed nor be
        // held by another program.
        if (shortcuts->displayText(name).isEmpty())
            continue;
        if (shortcuts->isAvailable(name))
            qCDebug(lcDictation) << "shortcut" << name << "grabbed";
        else
            qCWarning(lcDictation) << "shortcut" << name << shortcuts->displayText(name)
                                   << "is held by another program; pressing it will not reach Dictaro";
    }
}
