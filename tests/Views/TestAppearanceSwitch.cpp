// A window open while the appearance changes must end up as a window opened in the new
// appearance: every scene of the rendering tool, switched both ways, drawn beside a fresh one.

#include "RenderScene.h"
#include "Support/Theme.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QString appearanceName(bool dark)
{
    return dark ? QStringLiteral("Тёмная") : QStringLiteral("Светлая");
}

QImage drawn(const RenderScene& scene, bool builtDark, bool drawnDark)
{
    Theme::setDark(builtDark);
    RenderContext context(builtDark);
    std::unique_ptr<QWidget> root = buildScene(scene, context);
    if (!root)
        return {};
    if (drawnDark != builtDark) {
        Theme::setDark(drawnDark);
        QCoreApplication::sendPostedEvents();
    }
    QImage image = drawScene(*root, context, 1);
    root->hide();
    return image;
}

// How many pixels differ, and where the first one is.
QString difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("size %1×%2 against %3×%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    int count = 0;
    QPoint first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = QPoint(x, y);
    if (count == 0)
        return {};
    return QStringLiteral("%1 pixels, the first at %2,%3").arg(count).arg(first.x()).arg(first.y());
}

}

TEST(AppearanceSwitch, EveryViewOpenDuringASwitchLooksAsOneOpenedAfterIt)
{
    Theme::setReduceMotion(true);
    int compared = 0;
    for (const RenderScene& scene : renderScenes()) {
        // The controls' sampler tints its sample symbol itself, once, as it builds the scene;
        // a running clock or spinner moves on between the two drawings.
        if (scene.name == QStringLiteral("theme-controls") || scene.name.contains(QStringLiteral("recording"))
            || scene.name.contains(QStringLiteral("processing")))
            continue;
        for (bool dark : {false, true}) {
            const QImage fresh = drawn(scene, dark, dark);
            const QImage switched = drawn(scene, !dark, dark);
            ASSERT_FALSE(fresh.isNull()) << scene.name.toStdString();
            EXPECT_EQ(difference(switched, fresh).toStdString(), std::string())
                << scene.name.toStdString() << " switched to " << appearanceName(dark).toStdString();
            ++compared;
        }
    }
    Theme::setDark(false);
    EXPECT_GT(compared, 40);
}
