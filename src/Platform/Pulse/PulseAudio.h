#pragma once

#include <QList>
#include <QString>
#include <optional>

// What the audio server tells about its capture devices, one round trip per question over
// the process's one connection. Answers "none" instead of blocking when the server is gone.
namespace PulseAudio {

struct Source {
    QString name;
    QString description;
};

// The sources that capture sound (monitors of outputs left out), in the server's order;
// none when the server does not answer.
std::optional<QList<Source>> inputSources();
// The default source's description; none without a default source or an answering server.
std::optional<QString> defaultSourceDescription();
// The server answers a request.
bool answers();

} // namespace PulseAudio
