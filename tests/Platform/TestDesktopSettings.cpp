// The desktop's settings as the windows read them: never at the cost of a blocked window.
#include "Platform/DesktopSettings.h"
#include "helpers/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A gsettings that answers only when the test lets it, as a slow D-Bus session does.
void installHeldGsettings(const QTemporaryDir& bin, const QString& answer)
{
    QFile script(bin.filePath(QStringLiteral("gsettings")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral(
        "#!/bin/sh\n"
        "[ \"$*\" = \"get org.gnome.desktop.interface enable-animations\" ] || exit 1\n"
        "while [ ! -e '%1' ]; do sleep 0.05; done\n"
        "echo %2\n")
                     .arg(bin.filePath(QStringLiteral("answer")), answer)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", bin.path().toUtf8() + ':' + qgetenv("PATH"));
}

} // namespace

TEST(DesktopSettings, ReduceMotionIsAnsweredAtOnceAndFollowsTheDesktopOnceItAnswers)
{
    QTemporaryDir bin;
    installHeldGsettings(bin, QStringLiteral("false"));
    // The desktop has not answered yet: the windows animate as usual and are not held up.
    EXPECT_FALSE(DesktopSettings::reduceMotion());
    EXPECT_FALSE(DesktopSettings::reduceMotion());
    QFile answer(bin.filePath(QStringLiteral("answer")));
    ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
    answer.close();
    EXPECT_TRUE(waitFor([] { return DesktopSettings::reduceMotion(); }, 20000))
        << "the desktop's answer (animations off) never reached the windows";
}
