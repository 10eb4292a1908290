#pragma once

#include "Platform/AudioInput.h"

#include <QList>
#include <QString>

// The input-device list of the audio server. Never fails: an unreachable server gives an
// empty list and "Нет устройства".
class AudioInputs {
public:
    static QList<AudioInput> list();
    // The list as the audio server last announced it; costs no round trip once it is kept.
    static QList<AudioInput> announced();
    static QString defaultName();
    // Sorts stably by name with the file manager's comparison (numbers by value, any case).
    static void sortByName(QList<AudioInput>& inputs);
    // The audio server answers: on Linux this is what microphone access amounts to.
    static bool serverAvailable();
};
