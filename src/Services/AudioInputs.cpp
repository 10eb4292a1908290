/*
 * Answers the audio server's device queries without ever failing. A list the server does not give
 * becomes an empty one, each list comes back sorted by name, and a missing or empty default name
 * becomes a fixed placeholder.
 */
#include "Services/AudioInputs.h"

#include "Platform/AudioServer.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace {

QList<AudioInput> sorted(const std::optional<QList<AudioInput>>& found)
{
    // No list from the server gives an empty one rather than an error.
    QList<AudioInput> inputs = found.value_or(QList<AudioInput>());
    AudioInputs::sortByName(inputs);
    return inputs;
}

} // namespace

QList<AudioInput> AudioInputs::list()
{
    return sorted(AudioServer::inputs());
}

QList<AudioInput> AudioInputs::announced()
{
    return sorted(AudioServer::announcedInputs());
}

QString AudioInputs::defaultName()
{
    const std::optional<QString> name = AudioServer::defaultInputName();
    return name && !name->isEmpty() ? *name : QStringLiteral("Нет устройства");
}

bool AudioInputs::serverAvailable()
{
    return AudioServer::answers();
}

void AudioInputs::sortByName(QList<AudioInput>& inputs)
{
    // Qt compares plainly under the C locale, numbers included; the interface speaks Russian,
    // so its collation stands in when the system names no language.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::Russian, QLocale::Russia);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // stable_sort keeps names that compare equal, such as "Mic" and "mic", in the order the server
    // gave them.
    std::stable_sort(inputs.begin(), inputs.end(), [&](const AudioInput& a, const AudioInput& b) {
        return collator.compare(a.name, b.name) < 0;
    });
}
