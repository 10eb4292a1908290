#pragma once

// Keeps a monitor or observer installed for as long as it lives.
class MonitorToken {
public:
    virtual ~MonitorToken() = default;
    // Delivers, before returning, every event that has already happened.
    virtual void flush() {}
};
