#pragma once

#include "Platform/AudioInput.h"

#include <QList>
#include <QString>
#include <optional>

// What the desktop's audio server tells about its capture devices, one round trip per
// question. Answers "none" instead of blocking when the server is gone.
namespace AudioServer {

// The devices that capture sound (monitors of outputs left out), in the server's order;
// none when the server does not answer.
std::optional<QList<AudioInput>> inputs();
// The default device's name; none without a default device or an answering server.
std::optional<QString> defaultInputName();
// The server answers a request.
bool answers();

} // namespace AudioServer
