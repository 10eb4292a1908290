#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One capture device: `id` is the audio server's source name, `name` its description.
struct AudioInput {
    QString id;
    QString name;
    bool operator==(const AudioInput&) const = default;
};

Q_DECLARE_METATYPE(AudioInput)
