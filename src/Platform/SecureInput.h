#pragma once

#include <memory>

// Whether another program has taken the keyboard for itself (a password prompt, a
// screen locker), so that typed or synthetic keys would not reach the focused field.
class SecureInput {
public:
    virtual ~SecureInput() = default;
    virtual bool isEnabled() = 0;
};
