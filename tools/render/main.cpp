// Draws every registered scene in both appearances into PNG files:
//   dictaro-render [--out DIR] [--scale N] [--list] [name-prefix ...]
// Without --out the images go to docs/images of the source tree.
//   dictaro-render --app-icons
// writes the application icon's fixed sizes into resources/hicolor from its scalable drawing.

#include "RenderScene.h"
#include "Support/Theme.h"

#include "Base/TestHost.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

// The model doubles are built for tests; linking the framework marker keeps the model from
// treating this process as the real application (no settings, models or shortcuts of the user).
DICTARO_DECLARE_TEST_FRAMEWORK

namespace {

QImage render(const RenderScene& scene, bool dark, qreal scale)
{
    Theme::setDark(dark);
    RenderContext context(dark);
    std::unique_ptr<QWidget> widget = buildScene(scene, context);
    if (!widget)
        return {};
    QImage image = drawScene(*widget, context, scale);
    widget->hide();
    return image;
}

// The freedesktop icon theme sizes an application icon is looked up in.
int writeAppIcons(const QString& root)
{
    QSvgRenderer renderer(QStringLiteral(":/hicolor/scalable/apps/dictaro.svg"));
    if (!renderer.isValid())
        return 1;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, side, side));
        painter.end();
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(side);
        QDir().mkpath(folder);
        if (!image.save(folder + QStringLiteral("/dictaro.png")))
            return 1;
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    // Same conditions as the widget tests: no display, no desktop settings.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8().constData(), 1);
    QApplication app(argc, argv);
    // Window titles (the alerts' widths follow them) name the application as it names itself.
    QApplication::setApplicationDisplayName(QStringLiteral("Диктаро"));
    Theme::setReduceMotion(true);

    if (app.arguments().contains(QStringLiteral("--app-icons")))
        return writeAppIcons(QStringLiteral(DICTARO_SOURCE_DIR "/resources/hicolor"));

    QString out = QStringLiteral(DICTARO_SOURCE_DIR "/docs/images");
    qreal scale = 2;
    bool list = false;
    QStringList prefixes;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            out = args[++i];
        else if (args[i] == QLatin1String("--scale") && i + 1 < args.size())
            scale = args[++i].toDouble();
        else if (args[i] == QLatin1String("--list"))
            list = true;
        else
            prefixes << args[i];
    }
    if (scale <= 0)
        scale = 1;
    QDir().mkpath(out);

    int written = 0;
    for (const RenderScene& scene : renderScenes()) {
        if (!prefixes.isEmpty()
            && std::none_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return scene.name.startsWith(p); }))
            continue;
        if (list) {
            std::printf("%s\n", qPrintable(scene.name));
            continue;
        }
        for (bool dark : {false, true}) {
            const QImage image = render(scene, dark, scale);
            const QString path = QDir(out).filePath(scene.name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
            if (image.isNull() || !image.save(path)) {
                std::fprintf(stderr, "could not draw %s\n", qPrintable(path));
                return 1;
            }
            ++written;
        }
    }
    if (!list)
        std::printf("%d images in %s\n", written, qPrintable(out));
    return 0;
}
