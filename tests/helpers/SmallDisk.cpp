#include "helpers/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QString namespaceFailure;

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeText(const char* path, const QByteArray& text)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Without root, a user namespace of the process's own lends it the right to mount; the
// user and group stay the same inside.
bool enterOwnUserNamespace()
{
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray gid = QByteArray::number(::getgid());
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeText("/proc/self/setgroups", "deny")
        && writeText("/proc/self/uid_map", uid + ' ' + uid + " 1") && writeText("/proc/self/gid_map", gid + ' ' + gid + " 1");
}

// Runs before main(): a namespace entered later would hold only the thread that entered it,
// and a user namespace can only be entered while the process has one thread.
const bool privateMounts = [] {
    if (::unshare(CLONE_NEWNS) != 0 && !enterOwnUserNamespace()) {
        namespaceFailure = systemError("no mount namespace of its own (root or user namespaces needed)");
        return false;
    }
    // Mounts made here must not spread back into the namespace the process came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        namespaceFailure = systemError("making / private");
        return false;
    }
    return true;
}();

QString fillerPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral(".filler"));
}

} // namespace

SmallDisk::SmallDisk(const QString& folder, std::int64_t bytes)
    : m_folder(folder)
{
    if (!privateMounts) {
        m_failure = namespaceFailure;
        return;
    }
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(qint64(bytes)) + ",mode=0700";
    if (::mount("dictaro-test", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_failure = systemError("mounting a tmpfs");
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

std::int64_t SmallDisk::available() const
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(m_folder).constData(), &info) != 0)
        return -1;
    return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

bool SmallDisk::leaveFree(std::int64_t bytes)
{
    QFile filler(fillerPath(m_folder));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const std::int64_t fill = available() - bytes;
    if (fill > 0 && filler.write(QByteArray(qsizetype(fill), 'f')) != fill)
        return false;
    filler.close();
    return available() == bytes;
}

void SmallDisk::release()
{
    QFile::remove(fillerPath(m_folder));
}
