#include "Services/AudioInputs.h"

#include <QCollator>
#include <algorithm>

QList<AudioInput> AudioInputs::list()
{
    return {};
}

QString AudioInputs::defaultName()
{
    return QStringLiteral("Нет устройства");
}

bool AudioInputs::serverAvailable()
{
    return false;
}

void AudioInputs::sortByName(QList<AudioInput>& inputs)
{
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(inputs.begin(), inputs.end(), [&](const AudioInput& a, const AudioInput& b) {
        return collator.compare(a.name, b.name) < 0;
    });
}
