// Start at login over a temporary configuration folder: the autostart entry as the desktop
// session reads it.
#include "Platform/Defaults.h"
#include "Stores/LoginStartup.h"
#include "helpers/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

using Status = LoginStartup::Status;

// Each test gets a fresh temporary root. XDG_CONFIG_HOME points at root/config, so the entry lands
// at root/config/autostart/dictaro.desktop, and a fake installed program sits in root/prefix/bin.
class LoginStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The previous value is kept so that TearDown can restore it for later tests in the same
        // process.
        m_previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_root.filePath(QStringLiteral("config")).toUtf8());
        QDir().mkpath(m_root.filePath(QStringLiteral("prefix/bin")));
        m_installed = makeProgram(m_root.filePath(QStringLiteral("prefix/bin/dictaro")));
        // A fresh UUID in the suite name keeps this test's stored keys apart from every other run,
        // and TearDown removes them all.
        m_defaults = Defaults::suite(QStringLiteral("LoginStartupTest.") + QUuid::createUuid().toString());
    }
    void TearDown() override
    {
        m_defaults->removeAll();
        qputenv("XDG_CONFIG_HOME", m_previous);
    }

    // Writes a one-line shell script and adds the owner's execute bit, so the path counts as an
    // existing program.
    static QString makeProgram(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path;
    }

    // The second argument is root/prefix/bin, the folder the default tests treat as the installed
    // location. testHost marks a run under a test runner.
    std::unique_ptr<LoginStartup> startup(const QString& executable, bool testHost = false)
    {
        return std::make_unique<LoginStartup>(executable, m_root.filePath(QStringLiteral("prefix/bin")),
            m_defaults, testHost);
    }

    QString entryPath() const
    {
        return m_root.filePath(QStringLiteral("config/autostart/dictaro.desktop"));
    }

    void writeEntry(const QString& text)
    {
        QDir().mkpath(QFileInfo(entryPath()).absolutePath());
        QFile file(entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    QString readEntry() const
    {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_root;
    QByteArray m_previous;
    QString m_installed;
    std::shared_ptr<Defaults> m_defaults;
};

} // namespace

TEST_F(LoginStartupTest, StatusFollowsTheEntry)
{
    struct Row {
        const char* name;
        QString entry; // empty: no entry file
        QString executable;
        Status status;
    };
    const QString head = QStringLiteral("[Desktop Entry]\nType=Application\nName=Диктаро\n");
    // Status follows the Exec program, not the executable passed in. In "program gone" the Exec
    // path is missing, so the status is notFound even though the executable exists. With no entry,
    // a missing executable alone gives notFound. Hidden=true or X-GNOME-Autostart-enabled=false
    // switch an entry off, while explicit true/false values keep it on. A quoted Exec path is read
    // without its quotes. A Hidden key in a group before [Desktop Entry] is ignored.
    const std::vector<Row> rows = {
        {"no entry", QString(), m_installed, Status::notRegistered},
        {"no entry, program gone", QString(), m_root.filePath(QStringLiteral("gone/dictaro")), Status::notFound},
        {"entry", head + QStringLiteral("Exec=") + m_installed + QStringLiteral(" --login-item\n"), m_installed,
            Status::enabled},
        {"hidden", head + QStringLiteral("Exec=") + m_installed + QStringLiteral("\nHidden=true\n"), m_installed,
            Status::notRegistered},
        {"switched off", head + QStringLiteral("Exec=") + m_installed + QStringLiteral("\nX-GNOME-Autostart-enabled=false\n"),
            m_installed, Status::notRegistered},
        {"switched on", head + QStringLiteral("Exec=") + m_installed + QStringLiteral("\nX-GNOME-Autostart-enabled=true\nHidden=false\n"),
            m_installed, Status::enabled},
        {"program gone", head + QStringLiteral("Exec=/nowhere/dictaro --login-item\n"), m_installed, Status::notFound},
        {"quoted program", head + QStringLiteral("Exec=\"") + m_installed + QStringLiteral("\" --login-item\n"),
            m_installed, Status::enabled},
        {"key in another group", QStringLiteral("[Desktop Action x]\nHidden=true\n") + head + QStringLiteral("Exec=") + m_installed,
            m_installed, Status::enabled},
    };
    // The entry file is removed before every row so that no row sees the previous one. An empty
    // entry string writes no file at all.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(entryPath());
        if (!row.entry.isEmpty())
            writeEntry(row.entry);
        EXPECT_EQ(startup(row.executable)->status(), row.status);
    }
}

TEST_F(LoginStartupTest, SwitchingWritesAndRemovesTheEntry)
{
    // A path with a space, a quote, a dollar sign, a backslash and a percent sign survives
    // the entry's quoting rules.
    for (const QString& executable : {m_installed, makeProgram(m_root.filePath(QStringLiteral("my apps/d\"i$c\\t%a")))}) {
        SCOPED_TRACE(executable.toStdString());
        // A new LoginStartup is made for each executable, so the signal spy counts only this
        // pass's changes.
        auto login = startup(executable);
        QSignalSpy changed(login.get(), &LoginStartup::statusChanged);
        login->setEnabled(true);
        EXPECT_EQ(login->status(), Status::enabled);
        EXPECT_TRUE(login->errorMessage().isEmpty());
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(readEntry().contains(QStringLiteral(" --login-item\n"))) << readEntry().toStdString();
        // A second object reads the file back as enabled. This shows that the written Exec line,
        // quoting included, parses back to the same program path.
        EXPECT_EQ(startup(executable)->status(), Status::enabled);
        login->setEnabled(true); // the same state again: no change to report
        EXPECT_EQ(changed.count(), 1);
        // Switching off deletes the entry file rather than marking it Hidden, and this is reported
        // as the second change.
        login->setEnabled(false);
        EXPECT_EQ(login->status(), Status::notRegistered);
        EXPECT_FALSE(QFile::exists(entryPath()));
        EXPECT_EQ(changed.count(), 2);
    }
}

TEST_F(LoginStartupTest, UnwritableAutostartFolderGivesTheMessage)
{
    // A file where the folder should be: no permission bits stop a root test runner, this does.
    QDir().mkpath(m_root.filePath(QStringLiteral("config")));
    // Creating config/autostart fails while a regular file holds that name, so writing the entry
    // fails too.
    QFile blocker(m_root.filePath(QStringLiteral("config/autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto login = startup(m_installed);
    login->setEnabled(true);
    // The message is a fixed prefix followed by a detail. The size comparison below proves the
    // detail is not empty.
    EXPECT_TRUE(login->errorMessage().startsWith(QStringLiteral("Не удалось изменить автозапуск: ")))
        << login->errorMessage().toStdString();
    EXPECT_GT(login->errorMessage().size(), QStringLiteral("Не удалось изменить автозапуск: ").size());
    // A failed write leaves the status at notRegistered.
    EXPECT_EQ(login->status(), Status::notRegistered);
    // The next change starts with a clean message.
    QFile::remove(blocker.fileName());
    login->setEnabled(true);
    EXPECT_TRUE(login->errorMessage().isEmpty());
    EXPECT_EQ(login->status(), Status::enabled);
}

TEST_F(LoginStartupTest, AnEntryThatDoesNotReachAFullDiskGivesTheMessage)
{
    struct Row {
        std::int64_t free;
        bool fits;
    };
    // With 0 bytes free the write fails. With 4096 bytes free the small entry fits.
    for (const Row row : {Row{0, false}, Row{4096, true}}) {
        SCOPED_TRACE(testing::Message() << row.free << " bytes free");
        // A small disk of 1 << 20 bytes backs the autostart folder. An empty failure() means it
        // was set up.
        SmallDisk disk(QFileInfo(entryPath()).path(), 1 << 20);
        ASSERT_EQ(disk.failure().toStdString(), "");
        ASSERT_TRUE(disk.leaveFree(row.free));
        auto login = startup(m_installed);
        login->setEnabled(true);
        if (row.fits) {
            EXPECT_EQ(login->errorMessage().toStdString(), "");
            EXPECT_EQ(login->status(), Status::enabled);
        } else {
            EXPECT_TRUE(login->errorMessage().startsWith(QStringLiteral("Не удалось изменить автозапуск: ")))
                << login->errorMessage().toStdString();
            EXPECT_EQ(login->status(), Status::notRegistered);
            // A failed write must leave no partial entry behind. If one remains, its size is
            // printed.
            EXPECT_FALSE(QFile::exists(entryPath())) << QFileInfo(entryPath()).size() << " bytes";
        }
    }
}

TEST_F(LoginStartupTest, DefaultIsAppliedOnceToTheInstalledCopyOnly)
{
    // This stored flag records that the default has run. Once it is set, later calls leave the
    // entry alone.
    const QString key = QStringLiteral("startup.defaultApplied.v1");
    // Under a test runner: nothing at all.
    startup(m_installed, /*testHost=*/true)->enableDefaultOnce();
    // Under a test runner even the flag stays unwritten, so a later real launch would still apply
    // the default.
    EXPECT_FALSE(m_defaults->contains(key));
    EXPECT_FALSE(QFile::exists(entryPath()));
    // A copy outside the install prefix's bin folder (a build tree, a download): left alone.
    const QString elsewhere = makeProgram(m_root.filePath(QStringLiteral("build/src/dictaro")));
    // This copy is inside prefix/bin but one folder deeper. It is still not treated as the
    // installed copy, so only a program directly in that folder qualifies.
    const QString beside = makeProgram(m_root.filePath(QStringLiteral("prefix/bin/tools/dictaro")));
    for (const QString& copy : {elsewhere, beside}) {
        startup(copy)->enableDefaultOnce();
        EXPECT_FALSE(m_defaults->contains(key));
        EXPECT_FALSE(QFile::exists(entryPath()));
    }
    // The installed copy, the first time: the key is written and the entry appears.
    auto login = startup(m_installed);
    login->enableDefaultOnce();
    EXPECT_TRUE(m_defaults->boolean(key));
    EXPECT_EQ(login->status(), Status::enabled);
    EXPECT_TRUE(readEntry().contains(QStringLiteral("Exec=") + m_installed + QStringLiteral(" --login-item")));
    // The user switches it off; later launches leave it off.
    login->setEnabled(false);
    // The flag is already set, so the default is not applied again and the user's switched-off
    // state holds.
    startup(m_installed)->enableDefaultOnce();
    EXPECT_FALSE(QFile::exists(entryPath()));
}

TEST_F(LoginStartupTest, DefaultLeavesAnExistingOrBrokenEntryAlone)
{
    const QString key = QStringLiteral("startup.defaultApplied.v1");
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nExec=/nowhere/dictaro --login-item\n");
    writeEntry(entry);
    auto login = startup(m_installed);
    // An existing entry is left byte for byte, even one whose program is missing. The flag is
    // still written, and the status reports notFound from the entry's Exec path.
    login->enableDefaultOnce();
    EXPECT_TRUE(m_defaults->boolean(key));
    EXPECT_EQ(login->status(), Status::notFound);
    EXPECT_EQ(readEntry(), entry);
}
