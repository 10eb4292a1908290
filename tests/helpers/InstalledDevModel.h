#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

// Puts the development GigaAM model into a data home as a finished download leaves it: the
// repository's files and an "installed.json" marker dated a minute back. A start then finds it,
// verifies every file against the shipped file list, loads it and writes the marker anew.
inline void installDevelopmentGigaAM(const QString& dataHome)
{
    const QDir target(dataHome + QStringLiteral("/com.korvena.dictaro/GigaAMV3"));
    ASSERT_TRUE(QDir().mkpath(target.path()));
    const QDir source(QStringLiteral(DICTARO_SOURCE_DIR "/models/GigaAMV3"));
    for (const QString& name : source.entryList(QDir::Files)) {
        QFile::remove(target.filePath(name));
        ASSERT_TRUE(QFile::copy(source.filePath(name), target.filePath(name))) << name.toStdString();
    }
    QFile marker(target.filePath(QStringLiteral("installed.json")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("{}");
    marker.close();
    ASSERT_TRUE(marker.open(QIODevice::ReadWrite));
    marker.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    marker.close();
}
