#pragma once

#include "Platform/GlobalInputMonitor.h"

// Key and button presses of the whole X desktop, seen as XInput2 raw events on the root
// window, which reach us whichever application has the focus or holds a grab.
class X11InputMonitor final : public GlobalInputMonitor {
public:
    std::unique_ptr<MonitorToken> start(Handler handler) override;
};
