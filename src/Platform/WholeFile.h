#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

// A file counts as written only once all of it has reached the disk. Qt 6.4's QSaveFile
// reports a commit as done even when its final flush failed on a full disk (the failure of
// the buffered bytes never reaches commit()), and then renames an empty or cut file over the
// old one; so every write, the flush and the sync are checked here before the rename.
namespace WholeFile {

// Writes `bytes` to an open file, then flushes it and syncs it to the disk. False when any
// step failed; `error` then says why.
bool put(QFileDevice& file, const QByteArray& bytes, QString* error = nullptr);

// Replaces the file at `path` with `bytes`. The old file stays as it was until the new one
// is whole on the disk, and for good when the write fails; `error` then says why.
bool save(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace WholeFile
