// Every icon and indicator that the windows, the recording pill and the tray draw, measured on
// what it is drawn on, in both appearances: each must stand out at least 3:1 (the usual
// threshold for non-text contrast). The windows are walked through the rendering tool's scenes,
// so a view added there is measured here too.

#include "RenderScene.h"

#include "App/TrayMenu.h"
#include "Stores/AppUpdates.h"
#include "Support/Contrast.h"
#include "Support/MicrophoneMeter.h"
#include "Support/RecordingPill.h"
#include "Support/Theme.h"
#include "Support/TrayGlyph.h"
#include "Views/ModelProgress.h"
#include "Views/ModelRow.h"
#include "Support/ToggleSwitch.h"
#include "helpers/NamedWidgets.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

// Icons are measured at twice the resolution, as on a high-density screen: a thin stroke then
// covers whole pixels, so its colour is read as drawn rather than blended with the ground.
const bool doubleDensity = [] {
    qputenv("QT_SCALE_FACTOR", "2");
    return true;
}();

QColor opaque(QRgb pixel)
{
    return QColor(qRed(pixel), qGreen(pixel), qBlue(pixel));
}

// The colour a symbol shows on `ground`: of its solid pixels, the one that stands out most (a
// monochrome symbol has one colour; a coloured one, such as an alert's, reads by its strongest).
QColor inkOf(const QPixmap& pixmap, const QColor& ground)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int solid = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            solid = std::max(solid, qAlpha(image.pixel(x, y)));
    QColor best = ground;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) * 10 >= solid * 9 && Contrast::ratio(opaque(pixel), ground) > Contrast::ratio(best, ground))
                best = opaque(pixel);
        }
    return best;
}

struct Reading {
    QString what;
    QColor ink;
    QColor ground;
};

// One scene drawn into an image, with the places of its widgets in that image.
class Drawing {
public:
    Drawing(QWidget& root, const RenderContext& context)
        : m_root(root)
        , m_image(drawScene(root, context, scale).convertToFormat(QImage::Format_ARGB32))
    {
    }

    QColor at(QWidget* widget, QPointF point) const
    {
        const QPointF p = (QPointF(widget->mapTo(&m_root, QPoint(0, 0))) + point) * scale;
        const QPoint pixel(std::clamp(int(p.x()), 0, m_image.width() - 1), std::clamp(int(p.y()), 0, m_image.height() - 1));
        return opaque(m_image.pixel(pixel));
    }

    // The most frequent colour on the ring of pixels just outside the widget: what it sits on.
    QColor around(QWidget* widget) const { return mostFrequent(deviceRect(widget).adjusted(-1, -1, 1, 1), true); }
    // The most frequent colour within the widget: the fill it paints its mark on.
    QColor within(QWidget* widget) const { return mostFrequent(deviceRect(widget), false); }

    // The pixel within the widget that stands out most from `ground`.
    QColor farthest(QWidget* widget, const QColor& ground, QRect area = {}) const
    {
        const QRect r = area.isNull() ? deviceRect(widget)
                                      : QRect(deviceRect(widget).topLeft() + area.topLeft() * scale, area.size() * scale);
        QColor best = ground;
        for (int y = std::max(0, r.top()); y <= std::min(m_image.height() - 1, r.bottom()); ++y)
            for (int x = std::max(0, r.left()); x <= std::min(m_image.width() - 1, r.right()); ++x) {
                const QColor c = opaque(m_image.pixel(x, y));
                if (Contrast::ratio(c, ground) > Contrast::ratio(best, ground))
                    best = c;
            }
        return best;
    }

    static constexpr int scale = 2;

private:
    QRect deviceRect(QWidget* widget) const
    {
        return QRect(widget->mapTo(&m_root, QPoint(0, 0)) * scale, widget->size() * scale);
    }

    QColor mostFrequent(const QRect& r, bool ringOnly) const
    {
        std::map<QRgb, int> counts;
        for (int y = std::max(0, r.top()); y <= std::min(m_image.height() - 1, r.bottom()); ++y)
            for (int x = std::max(0, r.left()); x <= std::min(m_image.width() - 1, r.right()); ++x) {
                if (ringOnly && y != r.top() && y != r.bottom() && x != r.left() && x != r.right())
                    continue;
                ++counts[m_image.pixel(x, y) | 0xFF000000u];
            }
        auto most = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
        return most == counts.end() ? QColor() : opaque(most->first);
    }

    QWidget& m_root;
    QImage m_image;
};

QString nameOf(QWidget* widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (!w->accessibleName().isEmpty())
            return name + QStringLiteral(" in «") + w->accessibleName() + QStringLiteral("»");
    return name;
}

bool shown(QWidget* widget, QWidget& root)
{
    // A widget the drawing leaves out altogether (a page scrolled past it in a window smaller
    // than its design) has no ground to be measured on there.
    const QRect place(widget->mapTo(&root, QPoint(0, 0)), widget->size());
    return widget->isVisibleTo(&root) && widget->isEnabled() && !widget->size().isEmpty() && root.rect().intersects(place);
}

// Symbols: labels that show a symbol and buttons that carry one.
void readSymbols(QWidget& root, const Drawing& drawing, std::vector<Reading>& out)
{
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (!shown(label, root) || label->pixmap().isNull())
            continue;
        const QColor ground = drawing.around(label);
        out.push_back({QStringLiteral("symbol ") + nameOf(label), inkOf(label->pixmap(), ground), ground});
    }
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (!shown(button, root) || button->icon().isNull())
            continue;
        const QColor ground = drawing.within(button);
        const QColor ink = inkOf(button->icon().pixmap(button->iconSize(), QIcon::Normal), ground);
        out.push_back({QStringLiteral("button symbol ") + nameOf(button), ink, ground});
    }
}

// Painted indicators: switches, progress, the status dot, the level meter, the
// selected model row's stroke and the recording pill's status.
void readIndicators(QWidget& root, const Drawing& drawing, std::vector<Reading>& out)
{
    for (ToggleSwitch* toggle : root.findChildren<ToggleSwitch*>()) {
        if (!shown(toggle, root))
            continue;
        const QColor ground = drawing.around(toggle);
        const QString state = toggle->isChecked() ? QStringLiteral(" (on)") : QStringLiteral(" (off)");
        out.push_back({QStringLiteral("switch") + state + QStringLiteral(" on its ground"), drawing.farthest(toggle, ground), ground});
        const qreal h = toggle->height();
        const qreal knob = h - 1 - 4;
        const qreal knobCentre = toggle->isChecked() ? toggle->width() - 0.5 - 2 - knob / 2 : 0.5 + 2 + knob / 2;
        const qreal trackEnd = toggle->isChecked() ? h / 2 : toggle->width() - h / 2;
        out.push_back({QStringLiteral("switch knob") + state, drawing.at(toggle, {knobCentre, h / 2}),
            drawing.at(toggle, {trackEnd, h / 2})});
    }
    for (ModelProgress* progress : root.findChildren<ModelProgress*>()) {
        if (!shown(progress, root))
            continue;
        const qreal cy = progress->height() / 2.0;
        if (progress->isIndeterminate()) {
            const qreal side = progress->sizeHint().width();
            const QColor ring = drawing.at(progress, {side / 2, (progress->height() - side) / 2.0 + side - 3});
            out.push_back({QStringLiteral("progress spinner"), drawing.farthest(progress, ring), ring});
        } else if (progress->value() > progress->minimum() && progress->value() < progress->maximum() * 9 / 10) {
            out.push_back({QStringLiteral("progress bar"), drawing.at(progress, {3, cy}),
                drawing.at(progress, {progress->width() - 3.0, cy})});
        }
    }
    for (QWidget* dot : root.findChildren<QWidget*>(QStringLiteral("statusDot"))) {
        if (shown(dot, root))
            out.push_back({QStringLiteral("status dot"), drawing.at(dot, QRectF(dot->rect()).center()), drawing.around(dot)});
    }
    for (MicrophoneMeter* meter : root.findChildren<MicrophoneMeter*>()) {
        const qreal bar = MicrophoneMeter::barWidth(meter->level(), meter->width());
        if (!shown(meter, root) || bar < 8 || bar > meter->width() - 8)
            continue;
        const qreal cy = meter->height() / 2.0;
        out.push_back({QStringLiteral("microphone level"), drawing.at(meter, {bar / 2, cy}), drawing.at(meter, {meter->width() - 4.0, cy})});
    }
    for (ModelRow* row : root.findChildren<ModelRow*>()) {
        if (shown(row, root) && row->isSelected())
            out.push_back({QStringLiteral("selected row's stroke ") + nameOf(row), drawing.at(row, {0.75, row->height() / 2.0}),
                drawing.around(row)});
    }
    auto* pill = qobject_cast<RecordingPill*>(&root);
    if (!pill)
        return;
    auto* status = pill->findChild<QWidget*>(QStringLiteral("status"));
    const QColor fill = drawing.within(status);
    out.push_back({QStringLiteral("pill status «") + status->accessibleName() + QStringLiteral("»"), drawing.farthest(status, fill), fill});
    for (const QString& name : {QStringLiteral("Отменить диктовку"), QStringLiteral("Завершить запись и распознать")}) {
        QAbstractButton* button = named<QAbstractButton>(pill, name);
        if (shown(button, root))
            out.push_back({QStringLiteral("pill button «") + button->accessibleName() + QStringLiteral("»"),
                drawing.farthest(button, drawing.within(button)), drawing.within(button)});
    }
}

QString hex(const QColor& colour)
{
    return colour.name().toUpper();
}

}

TEST(Legibility, EveryIconAndIndicatorOfEveryViewStandsOutThreeToOne)
{
    Theme::setReduceMotion(true);
    int measured = 0;
    for (const RenderScene& scene : renderScenes()) {
        for (bool dark : {false, true}) {
            Theme::setDark(dark);
            RenderContext context(dark);
            std::unique_ptr<QWidget> root = buildScene(scene, context);
            ASSERT_TRUE(root) << scene.name.toStdString();
            const Drawing drawing(*root, context);
            std::vector<Reading> readings;
            readSymbols(*root, drawing, readings);
            readIndicators(*root, drawing, readings);
            for (const Reading& r : readings) {
                const double ratio = Contrast::ratio(r.ink, r.ground);
                EXPECT_GE(ratio, Contrast::nonText)
                    << scene.name.toStdString() << (dark ? " dark: " : " light: ") << r.what.toStdString() << ": "
                    << hex(r.ink).toStdString() << " on " << hex(r.ground).toStdString() << " = " << ratio;
            }
            measured += int(readings.size());
            root->hide();
        }
    }
    // The walk reaches the views' symbols and indicators (not a vacuous pass).
    EXPECT_GT(measured, 200);
}

TEST(Legibility, TrayIconReadsOnLightAndDarkPanels)
{
    struct Panel {
        const char* name;
        QColor colour;
    };
    const std::vector<Panel> panels = {
        {"black", QColor(Qt::black)},
        {"white", QColor(0xFFFFFF)},
        {"GNOME 3 dark panel", QColor(0x2E3436)},
        {"libadwaita dark", QColor(0x242424)},
        {"Breeze dark", QColor(0x31363B)},
        {"Yaru dark", QColor(0x3C3C3C)},
        {"libadwaita light", QColor(0xF6F5F4)},
        {"Breeze light", QColor(0xEFF0F1)},
        {"Xfce grey", QColor(0xD6D6D6)},
        {"mid grey", QColor(0x808080)},
    };
    ModelHarness harness;
    AppUpdates updates(QStringLiteral("http://127.0.0.1:9"), 5);
    for (bool dark : {false, true}) {
        Theme::setDark(dark);
        TrayMenu tray(harness.model.get(), &updates);
        auto* icon = tray.findChild<QSystemTrayIcon*>();
        ASSERT_NE(icon, nullptr);
        for (int side : {16, 22, 24}) {
            // The tones that cover a tenth of the icon or more: the glyph's fill and outline.
            const QImage image = icon->icon().pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
            std::map<QRgb, int> counts;
            int solid = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) == 255) {
                        ++counts[image.pixel(x, y)];
                        ++solid;
                    }
            ASSERT_GT(solid, 0) << side;
            for (const Panel& panel : panels) {
                double best = 1;
                QColor tone;
                for (const auto& [pixel, count] : counts)
                    if (count * 10 >= solid && Contrast::ratio(opaque(pixel), panel.colour) > best) {
                        best = Contrast::ratio(opaque(pixel), panel.colour);
                        tone = opaque(pixel);
                    }
                EXPECT_GE(best, Contrast::nonText) << (dark ? "dark" : "light") << " appearance, " << side << " px, on "
                                                   << panel.name << " " << hex(panel.colour).toStdString();
            }
        }
    }
}

TEST(Legibility, TrayIconFollowsTheAppearance)
{
    // The middle bar's centre shows the fill.
    auto fill = [] {
        const QImage image = TrayGlyph::icon().pixmap(QSize(22, 22)).toImage();
        return opaque(image.pixel(image.width() / 2, image.height() / 2));
    };
    Theme::setDark(false);
    const QColor light = fill();
    Theme::setDark(true);
    const QColor dark = fill();
    EXPECT_GT(Contrast::luminance(dark), 0.5);
    EXPECT_LT(Contrast::luminance(light), 0.2);
    Theme::setDark(false);
}

// A tray that draws from the icon theme gets the symbolic icon's name once it is installed
// where the theme finds it; before that it gets only pixels.
TEST(Legibility, TrayOffersTheSymbolicIconByNameOnceInstalled)
{
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QTemporaryDir icons;
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    EXPECT_TRUE(TrayGlyph::icon().name().isEmpty());

    const QString folder = icons.path() + QStringLiteral("/hicolor/symbolic/apps");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile index(icons.path() + QStringLiteral("/hicolor/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=symbolic/apps\n\n"
                "[symbolic/apps]\nMinSize=16\nSize=16\nMaxSize=512\nType=Scalable\n");
    index.close();
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/hicolor/symbolic/apps/dictaro-symbolic.svg"),
        folder + QStringLiteral("/dictaro-symbolic.svg")));
    QIcon::setThemeSearchPaths({icons.path()});
    const QIcon installed = TrayGlyph::icon();
    EXPECT_EQ(installed.name(), QStringLiteral("dictaro-symbolic"));
    EXPECT_FALSE(installed.pixmap(QSize(22, 22)).isNull());

    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

TEST(Legibility, ContrastRatioFollowsTheUsualFormula)
{
    EXPECT_NEAR(Contrast::ratio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(Contrast::ratio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(Contrast::ratio(QColor(0x174F5E), QColor(0x2E3436)), 1.39, 0.01);
    EXPECT_NEAR(Contrast::ratio(QColor(0x777777), Qt::white), 4.48, 0.01);
    // A lifted colour keeps its hue and reaches the minimum, no further than it must.
    struct Row {
        QColor colour;
        QColor ground;
    };
    for (const Row& row : std::vector<Row>{{QColor(0x2A6676), QColor(0x17343C)}, {QColor(0xC9932F), QColor(0xFAF8F3)},
             {QColor(0x174F5E), QColor(0x103C46)}, {QColor(0xE8E0D5), QColor(0xFFFDFA)}}) {
        const QColor lifted = Contrast::legibleOn(row.colour, row.ground);
        EXPECT_GE(Contrast::ratio(lifted, row.ground), Contrast::nonText) << hex(row.colour).toStdString();
        EXPECT_LT(Contrast::ratio(lifted, row.ground), Contrast::nonText + 0.15) << hex(row.colour).toStdString();
        EXPECT_NEAR(lifted.hslHue(), row.colour.hslHue(), 4) << hex(row.colour).toStdString();
    }
    EXPECT_EQ(Contrast::legibleOn(QColor(0x174F5E), QColor(0xFFFDFA)), QColor(0x174F5E));
}
