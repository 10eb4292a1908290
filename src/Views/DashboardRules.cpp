/*
 * Holds pure functions that turn a snapshot of AppModel into the dashboard's status text, status
 * colour, main button and state row. The snapshot is taken once by DictationFlags::of, so all
 * these answers agree with each other. Each function tests its conditions in a fixed priority
 * order, and the first match wins. The remaining helpers split a shortcut label into key badges,
 * format the recording clock and name the local models. None of them keeps any state.
 */
#include "Views/DashboardRules.h"

#include <algorithm>

DictationFlags DictationFlags::of(const AppModel& model)
{
    DictationFlags flags;
    flags.phase = model.phase();
    flags.installed = model.installed();
    flags.downloading = model.downloading();
    flags.preparing = model.preparing();
    flags.finishing = model.finishing();
    flags.microphone = model.microphone();
    flags.accessibility = model.accessibility();
    return flags;
}

// Transient work outranks the phase, and the phase outranks setup. For example, downloading while
// the phase is recording shows the download text. Recording with no installed model still shows
// the recording text.
QString statusText(const DictationFlags& f)
{
    if (f.finishing)
        return QStringLiteral("Отменяем…");
    if (f.downloading)
        return QStringLiteral("Загрузка модели");
    if (f.preparing)
        return QStringLiteral("Подготовка модели");
    if (f.phase == DictationPhase::processing)
        return QStringLiteral("Распознаём…");
    if (f.phase == DictationPhase::result)
        return QStringLiteral("Результат готов");
    if (f.phase == DictationPhase::recording)
        return QStringLiteral("Запись");
    if (!f.installed)
        return QStringLiteral("Нужна модель");
    if (f.microphone)
        return QStringLiteral("Готово");
    return QStringLiteral("Нужен микрофон");
}

StatusColor statusColor(const DictationFlags& f)
{
    // Recording is ochre no matter what else is true. Green needs both the model and the
    // microphone. Every other case falls to secondary, downloading included.
    if (f.phase == DictationPhase::recording)
        return StatusColor::ochre;
    if (f.installed && f.microphone)
        return StatusColor::green;
    return StatusColor::secondary;
}

QString primaryTitle(const DictationFlags& f)
{
    if (f.phase == DictationPhase::recording)
        return QStringLiteral("Завершить запись");
    // The waiting title comes before the setup checks. So a download with nothing installed yet
    // asks the user to wait rather than to install.
    if (f.phase == DictationPhase::processing || f.downloading || f.preparing)
        return QStringLiteral("Подождите…");
    if (!f.installed)
        return QStringLiteral("Установить модель");
    if (!f.microphone)
        return QStringLiteral("Разрешить микрофон");
    return QStringLiteral("Начать диктовку");
}

QString primaryIcon(const DictationFlags& f)
{
    if (f.phase == DictationPhase::recording)
        return QStringLiteral("stop.fill");
    // Preparing is not listed here. A model that is only preparing keeps the waveform icon while
    // the title asks the user to wait.
    if (f.phase == DictationPhase::processing || f.downloading)
        return QStringLiteral("hourglass");
    return QStringLiteral("waveform");
}

bool primaryIconOchre(const DictationFlags& f)
{
    // Only the idle phase qualifies. A ready model in the result phase draws the icon white.
    return f.phase == DictationPhase::idle && f.installed && f.microphone;
}

bool primaryEnabled(const DictationFlags& f)
{
    // Recording stays enabled even during a download, so a dictation can always be stopped. The
    // finishing flag never disables the button.
    if (f.phase == DictationPhase::recording)
        return true;
    if (f.phase == DictationPhase::processing || f.downloading)
        return false;
    return !f.preparing;
}

// Downloading, preparing and processing are not tested here. In those states primaryEnabled
// returns false, so this action is never reached through the button.
PrimaryAction primaryAction(const DictationFlags& f)
{
    if (f.phase == DictationPhase::recording)
        return PrimaryAction::stopDictation;
    if (!f.installed)
        return PrimaryAction::openModels;
    if (!f.microphone)
        return PrimaryAction::requestMicrophone;
    return PrimaryAction::startDictation;
}

StateRow stateRow(const DictationFlags& f)
{
    if (f.phase == DictationPhase::recording)
        return StateRow::recording;
    // The installed flag is never consulted. A missing microphone is reported before missing
    // accessibility, and the shortcut row shows only when nothing else applies.
    if (f.downloading || f.preparing)
        return StateRow::progress;
    if (!f.microphone)
        return StateRow::microphone;
    if (!f.accessibility)
        return StateRow::accessibility;
    return StateRow::shortcut;
}

QStringList shortcutParts(const QString& label)
{
    static const std::pair<QChar, QString> modifiers[] = {
        {QChar(0x2303), QStringLiteral("Ctrl")}, // ⌃
        {QChar(0x2325), QStringLiteral("Alt")}, // ⌥
        {QChar(0x21E7), QStringLiteral("Shift")}, // ⇧
        {QChar(0x2318), QStringLiteral("Super")}, // ⌘
    };
    QStringList parts;
    QString piece;
    // Pushes the piece only when it has text, so runs of spaces or separators never make empty
    // badges.
    auto flush = [&] {
        if (!piece.isEmpty())
            parts << piece;
        piece.clear();
    };
    for (qsizetype i = 0; i < label.size(); ++i) {
        const QChar c = label[i];
        const auto modifier = std::find_if(std::begin(modifiers), std::end(modifiers),
            [c](const auto& entry) { return entry.first == c; });
        // A "(" opens a remark only at the start of a piece; inside a key it stays part of the
        // key. A remark with no ")" takes the rest of the label. Example: "⌃⇧ Space (held)" gives
        // Ctrl, Shift, Space, "(held)".
        if (c == QLatin1Char('(') && piece.isEmpty()) {
            // A remark on the keys, such as who holds them, stays one piece.
            const qsizetype close = label.indexOf(QLatin1Char(')'), i);
            const qsizetype end = close < 0 ? label.size() : close + 1;
            parts << label.mid(i, end - i);
            // Set to end - 1 because the loop's ++i then lands just past the remark.
            i = end - 1;
        } else if (modifier != std::end(modifiers)) {
            flush();
            parts << modifier->second;
        } else if (c == QLatin1Char(' ')) {
            flush();
        } else if (c == QLatin1Char('+') && !piece.isEmpty()) {
            flush();
        } else if (c == QLatin1Char('+') && i + 1 < label.size() && label[i + 1] != QLatin1Char(' ')
            && label[i + 1] != QLatin1Char('+')) {
            // A "+" that only joins the next key to what came before is no key itself.
            continue;
        } else {
            piece += c;
        }
    }
    flush();
    return parts;
}

QString recordingClock(const QDateTime& started, const QDateTime& now)
{
    // Division drops the leftover milliseconds, and a negative span is clamped to 0. Minutes are
    // not capped: 125 s gives "02:05", and 6000 s gives "100:00".
    const qint64 seconds = std::max<qint64>(0, started.msecsTo(now) / 1000);
    return QString::asprintf("%02d:%02d", int(seconds / 60), int(seconds % 60));
}

QString modelShortName(LocalModelChoice model)
{
    switch (model) {
    case LocalModelChoice::whisper: return QStringLiteral("Whisper Turbo");
    case LocalModelChoice::parakeet: return QStringLiteral("Parakeet v3");
    case LocalModelChoice::gigaam: return QStringLiteral("GigaAM v3");
    }
    // Reached only by a value outside the three listed enumerators. It then yields an empty name.
    return {};
}
