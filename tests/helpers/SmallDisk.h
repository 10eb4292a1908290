#pragma once

#include <QString>
#include <cstdint>

// A real file system that fills up: a tmpfs of a few megabytes mounted over a folder in a
// mount namespace of this test process's own, so no other process sees it and it goes with
// the process. As root the process takes a mount namespace of its own; without root, a user
// namespace of its own as well (which Debian allows every user).
//
// Linking this file gives the process its own mount namespace before main() runs, while it
// has one thread only; threads started later share it, so a worker writes where the test
// looks.
class SmallDisk {
public:
    SmallDisk(const QString& folder, std::int64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty when the disk is mounted; otherwise why it is not.
    QString failure() const { return m_failure; }
    std::int64_t available() const;
    // Fills the disk until `bytes` are left free; tmpfs counts whole pages of 4096 bytes.
    bool leaveFree(std::int64_t bytes);
    // Frees what leaveFree() took.
    void release();

private:
    QString m_folder;
    QString m_failure;
    bool m_mounted = false;
};
