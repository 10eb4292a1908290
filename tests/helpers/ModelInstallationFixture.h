/*
 * Sets up model-installation tests. Each test starts and ends with the model folder removed, along
 * with any temporary downloads left beside it. A test builds the service's file list with serve(),
 * which adds a route on the loopback server and appends a matching entry (path, URL, size,
 * SHA-256) in one step. It can also put files in place directly with place(). Afterwards
 * contents(), leftovers() and marked() inspect what the installation left on disk. DownloadStatus
 * gets equality and printing so gtest can compare progress snapshots against the stage texts
 * below.
 */
#pragma once

#include "helpers/HttpTestServer.h"
#include "helpers/InstallingSpeech.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

// A model folder of the test's own data directory, a loopback server that serves the
// model's files, and the speech service that installs them.
class ModelInstallationTest : public ::testing::Test {
protected:
    // One model for every test: dir(), at() and clean() all derive from it.
    static constexpr LocalModelChoice model = LocalModelChoice::gigaam;

    // Cleaning before each test means a folder left by an earlier run cannot affect it. Cleaning
    // after each test leaves nothing for the next one.
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }

    static QString dir() { return LocalSpeech::folder(model); }
    static QString at(const QString& path) { return QDir(dir()).filePath(path); }

    // Same size and seed always give the same bytes, so a test can rebuild the data it served.
    // Each byte is the top 8 bits of a 32-bit linear congruential state, whose low bits repeat
    // quickly.
    static QByteArray bytes(int size, int seed)
    {
        QByteArray data(size, Qt::Uninitialized);
        uint32_t state = 2166136261u ^ uint32_t(seed);
        for (int i = 0; i < size; ++i) {
            state = state * 1664525u + 1013904223u;
            data[i] = char(state >> 24);
        }
        return data;
    }

    static QString sha256(const QByteArray& data)
    {
        // Lowercase hex of the digest, which is the form the entries built by serve() carry.
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }

    // Appends an entry for `path` to the list and serves `data` for it at "/f<n>".
    ModelManifest::File& serve(const QString& path, const QByteArray& data)
    {
        // The index is the list size before appending, so successive calls serve at /f0, /f1, … in
        // order; route(index) rebuilds the same name.
        const std::string route = "/f" + std::to_string(speech.list.files.size());
        HttpTestServer::Route answer;
        answer.body = data;
        server.setRoute(route, answer);
        speech.list.files.append({path, server.url(QString::fromStdString(route)), data.size(), sha256(data), true});
        // A reference into the list, so a test can alter the entry; appending another file may
        // move it.
        return speech.list.files.last();
    }

    static std::string route(int index) { return "/f" + std::to_string(index); }

    static void place(const QString& path, const QByteArray& data)
    {
        // Creates the parent folders so nested paths like "a/b.bin" can be placed.
        QDir().mkpath(QFileInfo(at(path)).path());
        QFile file(at(path));
        // A failed open marks the test failed and returns from place() only, without writing.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        // An unreadable file reads as "<missing>", so a failed comparison shows that rather than
        // empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Every file under the model folder, relative to it, sorted.
    static QStringList contents()
    {
        QStringList found;
        // Hidden and system files count too, so dot-files left by an install are listed.
        QDirIterator it(dir(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(dir()).relativeFilePath(it.next());
        found.sort();
        return found;
    }

    // Temporary downloads that outlived their transfer.
    static QStringList leftovers()
    {
        const QFileInfo folder(dir());
        // Leftovers sit in the parent folder, named after the model folder. A folder named gigaam
        // gives the pattern ".gigaam.download-*".
        return QDir(folder.path()).entryList({"." + folder.fileName() + ".download-*"}, QDir::Files | QDir::Hidden);
    }

    static bool marked() { return QFileInfo::exists(at("installed.json")); }

    static void clean()
    {
        // Removing the folder does not reach the leftovers, which live in the parent folder, so
        // they are removed one by one.
        QDir(dir()).removeRecursively();
        for (const QString& name : leftovers())
            QFile::remove(QDir(QFileInfo(dir()).path()).filePath(name));
    }

    HttpTestServer server;
    InstallingSpeech speech;
};

// Compares all three fields, so a stage change with the same byte counts still counts as a
// different status.
inline bool operator==(const DownloadStatus& a, const DownloadStatus& b)
{
    return a.bytes == b.bytes && a.total == b.total && a.stage == b.stage;
}

// gtest calls this to print statuses in failure messages.
inline void PrintTo(const DownloadStatus& s, std::ostream* out)
{
    *out << "(" << s.bytes << ", " << s.total << ", " << s.stage.toStdString() << ")";
}

// The stage texts that tests expect in DownloadStatus::stage.
inline const QString checking = QStringLiteral("Проверяем файлы");
inline const QString downloading = QStringLiteral("Скачиваем модель");
inline const QString finishing = QStringLiteral("Готовим модель для вашего компьютера…");
