#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QTest>
#include <cstdint>
#include <gtest/gtest.h>

// The field window (tests/tools/FieldWindow.cpp) in its own process, driven over its stdin
// and stdout: "another application" with a focused text field for the desktop tests.
class FieldWindowClient {
public:
    FieldWindowClient()
    {
        m_process.start(qEnvironmentVariable("DICTARO_TEST_BINARY_DIR") + QStringLiteral("/tests/dictaro-test-field"),
            QStringList{});
        const QStringList ready = readLine().split(QLatin1Char(' '));
        EXPECT_EQ(ready.value(0), QStringLiteral("ready"));
        m_window = ready.value(1);
    }
    ~FieldWindowClient()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }

    qint32 pid() const { return static_cast<qint32>(m_process.processId()); }
    QString window() const { return m_window; }

    QString request(const QString& line)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        return readLine();
    }
    QString text(const QString& name = QStringLiteral("field"))
    {
        const QString answer = request(QStringLiteral("text ") + name);
        return QString::fromUtf8(QByteArray::fromBase64(answer.section(QLatin1Char(' '), 1).toLatin1()));
    }
    void setText(const QString& text) { request(QStringLiteral("set ") + QString::fromLatin1(text.toUtf8().toBase64())); }
    void caret(int position) { request(QStringLiteral("caret %1").arg(position)); }
    void select(int start, int length) { request(QStringLiteral("select %1 %2").arg(start).arg(length)); }
    void focus(const QString& name) { request(QStringLiteral("focus ") + name); }
    // The keysym of the last key the window saw pressed with Control.
    uint32_t controlKey() { return request(QStringLiteral("controlkey")).section(QLatin1Char(' '), 1).toUInt(); }
    QPoint centreOf(const QString& name)
    {
        const QStringList words = request(QStringLiteral("where ") + name).split(QLatin1Char(' '));
        return QPoint(words.value(1).toInt(), words.value(2).toInt());
    }

private:
    QString readLine()
    {
        // Our event loop keeps running meanwhile: we may own the clipboard the window pastes from.
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && clock.elapsed() < 10000)
            QTest::qWait(10);
        EXPECT_TRUE(m_process.canReadLine());
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
    QString m_window;
};
