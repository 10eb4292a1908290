#pragma once

#include "Services/LocalModelChoice.h"
#include "Stores/AppModel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The model values the dashboard's status line, main button and state row are drawn from.
struct DictationFlags {
    DictationPhase phase = DictationPhase::idle;
    bool installed = false;
    bool downloading = false;
    bool preparing = false;
    bool finishing = false;
    bool microphone = false;
    bool accessibility = false;

    static DictationFlags of(const AppModel& model);
};

enum class StatusColor { ochre,
    green,
    secondary };
enum class PrimaryAction { stopDictation,
    openModels,
    requestMicrophone,
    startDictation };
// The five forms of the row under the main button, in the order they are tried.
enum class StateRow { recording,
    progress,
    microphone,
    accessibility,
    shortcut };

QString statusText(const DictationFlags& flags);
StatusColor statusColor(const DictationFlags& flags);
QString primaryTitle(const DictationFlags& flags);
// The main button's icon, named like the icon files.
QString primaryIcon(const DictationFlags& flags);
// The icon is drawn in ochre only when a dictation can start right now; white otherwise.
bool primaryIconOchre(const DictationFlags& flags);
bool primaryEnabled(const DictationFlags& flags);
PrimaryAction primaryAction(const DictationFlags& flags);
StateRow stateRow(const DictationFlags& flags);

// One badge per key of a shortcut label: the modifier symbols become the Linux key names,
// and the label is divided at spaces, at "+" and after every modifier; a remark in
// parentheses stays whole.
QStringList shortcutParts(const QString& label);

// "mm:ss" of a recording's running time; a clock running behind the start shows 00:00.
QString recordingClock(const QDateTime& started, const QDateTime& now);

// The names the footer's model menu shows.
QString modelShortName(LocalModelChoice model);
