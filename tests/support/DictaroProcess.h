#pragma once

#include "support/InstalledDevModel.h"
#include "support/WaitFor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// The real application executable with its own configuration, data and temporary folders,
// set to the GigaAM development model, which lies where a finished download leaves it.
class DictaroProcess {
public:
    explicit DictaroProcess(const QString& mode)
    {
        QSettings settings(m_home.filePath(QStringLiteral("config/com.korvena.dictaro/defaults.ini")),
            QSettings::IniFormat);
        settings.setValue(QStringLiteral("local.model"), QStringLiteral("gigaam"));
        settings.setValue(QStringLiteral("local.selected"), true);
        settings.setValue(QStringLiteral("local.mode"), mode);
        settings.sync();
        QDir().mkpath(m_home.filePath(QStringLiteral("tmp")));
        // A start fetches nothing by itself; it verifies and loads what is installed.
        installDevelopmentGigaAM(m_home.filePath(QStringLiteral("data")));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_started = QDateTime::currentDateTime().addMSecs(-5);
        m_process.start(qEnvironmentVariable("DICTARO_TEST_BINARY_DIR") + QStringLiteral("/src/dictaro"), QStringList {});
        EXPECT_TRUE(m_process.waitForStarted());
    }
    ~DictaroProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    qint32 pid() const { return static_cast<qint32>(m_process.processId()); }
    QDir recordings() const { return QDir(m_home.filePath(QStringLiteral("tmp/DictaroAudio"))); }
    QStringList recordingFiles() const { return recordings().entryList({"*.wav"}, QDir::Files); }

    // Every successful preparation writes the marker anew right after the engine loaded.
    bool waitUntilReady()
    {
        // The fixture dates the marker a minute back, so only the start's own load is counted.
        const QString marker = m_home.filePath(QStringLiteral("data/com.korvena.dictaro/GigaAMV3/installed.json"));
        const bool ready = waitFor([&] {
            const QFileInfo info(marker);
            return info.exists() && info.lastModified() > m_started;
        }, 120000);
        QTest::qWait(300); // the outcome's hop to the main thread
        return ready;
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QDateTime m_started;
};

// The accessibility bus must be on for the application to publish its controls.
inline void enableAccessibilityBus()
{
    QProcess::execute(QStringLiteral("dbus-send"), {"--session", "--type=method_call", "--dest=org.a11y.Bus",
                                                      "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                                                      "string:org.a11y.Status", "string:IsEnabled",
                                                      "variant:boolean:true"});
}
