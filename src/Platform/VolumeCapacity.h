#pragma once

#include <QString>
#include <cstdint>

// Free space of the volume that holds a path, as an unprivileged user may fill it.
class VolumeCapacity {
public:
    // Bytes available to this user on the volume of `path`; throws SystemError when the
    // volume cannot be asked.
    static int64_t available(const QString& path);
};
