#pragma once

#include "Platform/MonitorToken.h"

#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

// The application whose window is active, by process identifier.
class FrontmostApplication {
public:
    // Called on the main thread when a window becomes active: the process of its
    // application, 0 when the window names none, nothing when no window is active.
    using ActivationHandler = std::function<void(std::optional<qint32> pid)>;

    virtual ~FrontmostApplication() = default;
    virtual std::optional<qint32> pid() = 0;
    // Null when activations cannot be watched.
    virtual std::unique_ptr<MonitorToken> observeActivation(ActivationHandler handler) = 0;
};
