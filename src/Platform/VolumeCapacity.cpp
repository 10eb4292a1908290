#include "Platform/VolumeCapacity.h"

#include "Base/LocalFailure.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/statvfs.h>

int64_t VolumeCapacity::available(const QString& path)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        throw SystemError(QStringLiteral("Не удалось узнать свободное место на диске: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno))));
    // f_bavail leaves out the blocks reserved for root, which this process cannot use.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
    constexpr auto most = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
    return bytes > most ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(bytes);
}
