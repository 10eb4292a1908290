// Window identity on Qt's offscreen platform: tags, the one-time shrink and the start at login.
#include "helpers/ModelDoubles.h"
#include "helpers/WaitFor.h"

#include "Stores/LaunchState.h"
#include "Views/WindowIdentity.h"

#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// frame is declared before content, so frame already exists when content is parented to it.
// WindowIdentity is given content, while the tests read the frame, the top-level window that holds
// content.
struct Window {
    QWidget frame;
    QWidget* content = new QWidget(&frame);
    explicit Window(QSize size, const QString& identifier, const QString& title)
    {
        (new QVBoxLayout(&frame))->addWidget(content);
        frame.resize(size);
        new WindowIdentity(identifier, title, content);
    }
};

} // namespace

// The window counts as oversized when it is wider than 820 or taller than 700, so 821×10 counts
// and 820×700 does not.
TEST(WindowIdentity, OversizedTestIsStrict)
{
    const struct {
        QSize frame;
        bool oversized;
    } cases[] = {{{900, 600}, true}, {{800, 701}, true}, {{821, 10}, true}, {{820, 700}, false},
        {{800, 700}, false}, {{640, 580}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(WindowIdentity::oversized(c.frame), c.oversized) << c.frame.width() << "x" << c.frame.height();
}

TEST(WindowIdentity, MainWindowIsTaggedAndShrunkOnce)
{
    Window big({900, 600}, QStringLiteral("main"), QStringLiteral("Диктаро"));
    big.frame.show();
    // The tag, title and shrink are checked only after the posted events have been delivered.
    deliverPosted();
    EXPECT_EQ(big.frame.objectName(), QStringLiteral("main"));
    EXPECT_EQ(big.frame.windowTitle(), QStringLiteral("Диктаро"));
    // The oversized 900×600 window is brought down to 640×580.
    EXPECT_EQ(big.frame.size(), QSize(640, 580));
    // A later pass leaves a window the user made larger alone.
    big.frame.resize(1000, 800);
    big.frame.hide();
    big.frame.show();
    deliverPosted();
    EXPECT_EQ(big.frame.size(), QSize(1000, 800));

    // The test is on the outer frame, which the offscreen platform draws a few pixels larger.
    Window fitting({800, 680}, QStringLiteral("main"), QStringLiteral("Диктаро"));
    fitting.frame.show();
    deliverPosted();
    // The frame must stay within 700 in height for this case to be the not-oversized one.
    ASSERT_LE(fitting.frame.frameGeometry().height(), 700);
    EXPECT_EQ(fitting.frame.size(), QSize(800, 680));
}

TEST(WindowIdentity, SettingsWindowIsOnlyTagged)
{
    // The flag is raised, yet the settings window stays visible: only the window tagged main is
    // kept hidden.
    LaunchState::instance()->setBackgroundLogin(true);
    Window settings({900, 760}, QStringLiteral("settings"), QStringLiteral("Настройки — Диктаро"));
    settings.frame.show();
    deliverPosted();
    EXPECT_EQ(settings.frame.objectName(), QStringLiteral("settings"));
    EXPECT_EQ(settings.frame.windowTitle(), QStringLiteral("Настройки — Диктаро"));
    EXPECT_EQ(settings.frame.size(), QSize(900, 760));
    EXPECT_TRUE(settings.frame.isVisible());
    // LaunchState is a single instance shared by every test in the process, so the flag is cleared
    // again.
    LaunchState::instance()->setBackgroundLogin(false);
}

TEST(WindowIdentity, MainWindowStaysHiddenAfterAStartAtLoginUntilOpened)
{
    LaunchState::instance()->setBackgroundLogin(true);
    Window main({640, 600}, QStringLiteral("main"), QStringLiteral("Диктаро"));
    main.frame.show();
    deliverPosted();
    EXPECT_FALSE(main.frame.isVisible());
    main.frame.show();
    deliverPosted();
    EXPECT_FALSE(main.frame.isVisible()) << "every pass hides it again while the flag holds";

    // Once the flag is cleared, the next show stays visible.
    LaunchState::instance()->setBackgroundLogin(false);
    main.frame.show();
    deliverPosted();
    EXPECT_TRUE(main.frame.isVisible());
    // The flag raised again (a new start at login cannot happen in-process, but the rule holds).
    LaunchState::instance()->setBackgroundLogin(true);
    deliverPosted();
    // Raising the flag again hides a main window that is already visible, after the posted events
    // are delivered.
    EXPECT_FALSE(main.frame.isVisible());
    LaunchState::instance()->setBackgroundLogin(false);
}
