#include "Services/AudioInputs.h"

#include "Platform/PulseAudio.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace {

QList<AudioInput> sortedInputs(const std::optional<QList<PulseAudio::Source>>& sources)
{
    QList<AudioInput> inputs;
    for (const PulseAudio::Source& source : sources.value_or(QList<PulseAudio::Source>()))
        inputs.append({source.name, source.description});
    AudioInputs::sortByName(inputs);
    return inputs;
}

} // namespace

QList<AudioInput> AudioInputs::list()
{
    return sortedInputs(PulseAudio::inputSources());
}

QList<AudioInput> AudioInputs::announced()
{
    return sortedInputs(PulseAudio::announcedInputSources());
}

QString AudioInputs::defaultName()
{
    const std::optional<QString> name = PulseAudio::defaultSourceDescription();
    return name && !name->isEmpty() ? *name : QStringLiteral("Нет устройства");
}

bool AudioInputs::serverAvailable()
{
    return PulseAudio::answers();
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
    std::stable_sort(inputs.begin(), inputs.end(), [&](const AudioInput& a, const AudioInput& b) {
        return collator.compare(a.name, b.name) < 0;
    });
}
