/*
 * Checks the theme layer: how colour text is read, the light and dark value of each palette
 * colour, one call to Theme::setDark recolouring the application and widgets already open, and the
 * sizes and pressed behaviour of buttons, cards, badges and headers. It also covers the geometry
 * of Theme::continuousRect, the dark recolouring of the wave mark, and whether the icon set is
 * present and tinted. The dark flag and reduce-motion are global state in Theme, shared by every
 * test in the process. The ThemeTest fixture sets dark back to false after each test, and the
 * button test sets reduce-motion to true itself before it ends.
 */
#include "Support/Brand.h"
#include "Support/Card.h"
#include "helpers/Drawn.h"
#include "Services/AppSettings.h"
#include "Support/DTButton.h"
#include "Support/DTInput.h"
#include "Support/PageHeader.h"
#include "Support/Palette.h"
#include "Support/ShortcutBadge.h"
#include "Support/Theme.h"
#include "Support/ThemedLabel.h"
#include "Support/WaveMark.h"
#include "helpers/NamedWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Gives six upper-case hex digits without the '#', plus "/a" when the colour is not fully opaque,
// so a translucent colour never equals a plain expected value; opaque #faf8f3 gives "FAF8F3".
QString hexOf(const QColor& color)
{
    return color.name(QColor::HexRgb).toUpper().mid(1) + (color.alpha() == 255 ? QString() : QStringLiteral("/a"));
}

// TearDown turns the dark appearance off after every test using this fixture, so a test that
// leaves dark on cannot change the colours the next test expects.
class ThemeTest : public ::testing::Test {
protected:
    void TearDown() override { Theme::setDark(false); }
};

// Each case shows how srgbHex reads text: the whole text as one signed base-16 number, with black
// for anything that does not parse, only the low 24 bits kept, and full opacity. For example, "-1"
// has every bit set, so it gives FFFFFF.
TEST(SrgbHex, ReadsTheWholeTextAsASignedBase16Integer)
{
    struct Case {
        const char* text;
        const char* rgb;
    };
    const Case cases[] = {
        {"FAF8F3", "FAF8F3"},
        {"faf8f3", "FAF8F3"},
        {"#FAF8F3", "000000"},
        {"", "000000"},
        {"0xFAF8F3", "000000"},
        {" FAF8F3", "000000"},
        {"FAF8F3 ", "000000"},
        {"FAF8G3", "000000"},
        {"+FAF8F3", "FAF8F3"},
        {"+", "000000"},
        {"-", "000000"},
        {"-1", "FFFFFF"}, // two's complement: every bit set
        {"-FAF8F3", "05070D"}, // -0xFAF8F3 = ...FF05070D
        {"1FAF8F3", "FAF8F3"}, // bits above 23 are ignored
        {"7FFFFFFFFFFFFFFF", "FFFFFF"},
        {"8000000000000000", "000000"}, // one past the largest 64-bit value
        {"-8000000000000000", "000000"}, // the smallest value still reads, its low bits are 0
        {"-8000000000000001", "000000"},
        {"00000000000000000000164B5A", "164B5A"}, // leading zeros do not overflow
        {"Ф", "000000"},
    };
    for (const Case& c : cases) {
        const QColor color = srgbHex(QString::fromUtf8(c.text));
        EXPECT_EQ(hexOf(color), QLatin1String(c.rgb)) << c.text;
        // Full opacity is checked for every case, including those that fail to parse, so a parse
        // failure must still give opaque black and not a transparent colour.
        EXPECT_EQ(color.alphaF(), 1.0f) << c.text;
    }
    const QColor background = srgbHex(QStringLiteral("FAF8F3"));
    // The channels are exact fractions of 255: FA is 250, F8 is 248 and F3 is 243.
    EXPECT_FLOAT_EQ(background.redF(), 250.f / 255);
    EXPECT_FLOAT_EQ(background.greenF(), 248.f / 255);
    EXPECT_FLOAT_EQ(background.blueF(), 243.f / 255);
}

TEST_F(ThemeTest, EachColourTakesTheValueOfTheAppearanceInForce)
{
    struct Row {
        const char* name;
        QColor (*color)();
        const char* light;
        const char* dark;
    };
    const Row rows[] = {
        {"background", Palette::background, "FAF8F3", "102A31"},
        {"card", Palette::card, "FFFDFA", "17343C"},
        {"sidebar", Palette::sidebar, "F4F0E9", "142F36"},
        {"ink", Palette::ink, "164B5A", "F6F1E7"},
        {"secondary", Palette::secondary, "345F6B", "B7C6C7"},
        {"accent", Palette::accent, "174F5E", "2A6676"},
        {"ochre", Palette::ochre, "C9932F", "D1A25E"},
        {"tint", Palette::tint, "F4EFE6", "1B3B43"},
        {"lavender", Palette::lavender, "D9C28F", "D1A25E"},
        {"line", Palette::line, "E8E0D5", "36525A"},
    };
    // Four appearance names, including the empty one; only "Тёмная" is expected to turn dark, so
    // the other three must all give the light values here.
    for (const char* appearance : {"Светлая", "Тёмная", "Системная", ""}) {
        Theme::setDark(AppSettings::isDarkAppearance(QString::fromUtf8(appearance)));
        const bool dark = QString::fromUtf8(appearance) == QStringLiteral("Тёмная");
        EXPECT_EQ(Theme::isDark(), dark) << appearance;
        for (const Row& row : rows)
            EXPECT_EQ(hexOf(row.color()), QLatin1String(dark ? row.dark : row.light)) << row.name << " " << appearance;
    }
    // Palette::color picks its second argument when the flag is true and its first otherwise,
    // whatever the theme's current state.
    EXPECT_EQ(hexOf(Palette::color(QStringLiteral("FAF8F3"), QStringLiteral("102A31"), false)), QStringLiteral("FAF8F3"));
    EXPECT_EQ(hexOf(Palette::color(QStringLiteral("FAF8F3"), QStringLiteral("102A31"), true)), QStringLiteral("102A31"));
}

TEST_F(ThemeTest, OneCallRecoloursTheApplicationAndEveryOpenWindow)
{
    PageHeader header(QStringLiteral("Настройки"), QStringLiteral("Пояснение"));
    QLineEdit field;
    dtInput(&field);
    header.show();
    field.show();
    // The spy is made before the first setDark so it catches the first emission; each call below
    // must emit at once, carrying the new dark value.
    QSignalSpy changed(&Theme::instance(), &Theme::appearanceChanged);

    Theme::setDark(true);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(changed[0][0].toBool());
    EXPECT_EQ(hexOf(QApplication::palette().color(QPalette::Window)), QStringLiteral("102A31"));
    EXPECT_EQ(hexOf(QApplication::palette().color(QPalette::WindowText)), QStringLiteral("F6F1E7"));
    // The header's labels are found by their text: the title must take the ink colour and the
    // explanation the secondary colour, both updated in place without rebuilding the header.
    EXPECT_EQ(hexOf(named<QLabel>(&header, QStringLiteral("Настройки"))->palette().color(QPalette::WindowText)), QStringLiteral("F6F1E7"));
    EXPECT_EQ(hexOf(named<QLabel>(&header, QStringLiteral("Пояснение"))->palette().color(QPalette::WindowText)), QStringLiteral("B7C6C7"));
    EXPECT_EQ(hexOf(field.palette().color(QPalette::Text)), QStringLiteral("F6F1E7"));

    // Index 1 is the second emission, the one from turning dark off.
    Theme::setDark(false);
    EXPECT_FALSE(changed[1][0].toBool());
    EXPECT_EQ(hexOf(named<QLabel>(&header, QStringLiteral("Пояснение"))->palette().color(QPalette::WindowText)), QStringLiteral("345F6B"));
    EXPECT_EQ(hexOf(field.palette().color(QPalette::Text)), QStringLiteral("164B5A"));

    // The field's own look is painted under its text: background colour inside, line at the edge.
    field.resize(200, 44);
    // In a 200 × 44 field, pixel (100, 22) is in the middle and must be the background colour;
    // pixel (100, 0) is on the top edge and must be the line colour.
    const QImage image = field.grab().toImage();
    EXPECT_EQ(hexOf(image.pixelColor(100, 22)), QStringLiteral("FAF8F3"));
    EXPECT_EQ(hexOf(image.pixelColor(100, 0)), QStringLiteral("E8E0D5"));
}

TEST_F(ThemeTest, ButtonGradientOpacityFollowsTheButtonsState)
{
    struct Row {
        bool enabled;
        bool pressed;
        double a;
    };
    // Enabled and released is fully opaque, and pressed drops to 0.78; a disabled button is 0.5
    // whether it is pressed or not.
    for (const Row& row : {Row{true, false, 1.0}, Row{true, true, 0.78}, Row{false, false, 0.5}, Row{false, true, 0.5}})
        EXPECT_DOUBLE_EQ(DTButton::gradientOpacity(row.enabled, row.pressed), row.a) << row.enabled << row.pressed;
}

TEST_F(ThemeTest, ButtonsHaveTheStylesPaddingAndLook)
{
    DTButton primary(QStringLiteral("Начать"), true);
    DTButton secondary(QStringLiteral("Начать"), false);
    const QFontMetrics metrics(Theme::font(14, QFont::Medium));
    const int label = metrics.horizontalAdvance(QStringLiteral("Начать"));
    // Both buttons are 34 px wider than their label; the primary is exactly one line of the 14 px
    // medium font tall, and the secondary is 22 px taller.
    EXPECT_EQ(primary.sizeHint(), QSize(label + 34, metrics.height()));
    EXPECT_EQ(secondary.sizeHint(), QSize(label + 34, metrics.height() + 22));
    EXPECT_EQ(primary.font().pixelSize(), 14);
    EXPECT_EQ(primary.font().weight(), QFont::Medium);
    // An icon stands 9 before the title.
    DTButton withIcon(QStringLiteral("Начать"), true);
    withIcon.setIcon(Theme::icon(QStringLiteral("waveform"), Qt::white));
    withIcon.setIconSize(QSize(16, 16));
    // The icon adds its 16 px width plus the 9 px gap, and the height is whichever is taller, the
    // icon or the text.
    EXPECT_EQ(withIcon.sizeHint(), QSize(16 + 9 + label + 34, std::max(16, metrics.height())));

    secondary.resize(120, 40);
    const QImage released = secondary.grab().toImage();
    // A released secondary button is the card colour just inside (row 3) and the line colour on
    // its top edge (row 0); pressing it must leave the image exactly the same.
    EXPECT_EQ(hexOf(released.pixelColor(60, 3)), QStringLiteral("FFFDFA"));
    EXPECT_EQ(hexOf(released.pixelColor(60, 0)), QStringLiteral("E8E0D5"));
    QTest::mousePress(&secondary, Qt::LeftButton);
    EXPECT_EQ(secondary.grab().toImage(), released);
    QTest::mouseRelease(&secondary, Qt::LeftButton);

    // Reduce motion: the pressed change is there at once.
    Theme::setReduceMotion(true);
    primary.resize(120, 40);
    QTest::mousePress(&primary, Qt::LeftButton);
    // With reduce motion on, the press amount is 1 at once on press and 0 at once on release, with
    // no event loop turn in between.
    EXPECT_DOUBLE_EQ(primary.pressAmount(), 1.0);
    QTest::mouseRelease(&primary, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(primary.pressAmount(), 0.0);
    // With motion it eases over 0.1 s.
    Theme::setReduceMotion(false);
    QTest::mousePress(&primary, Qt::LeftButton);
    // Straight after the press the amount is still below 1, and it must reach exactly 1 within a
    // second of event processing.
    EXPECT_LT(primary.pressAmount(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return primary.pressAmount() == 1.0; }, 1000));
    QTest::mouseRelease(&primary, Qt::LeftButton);
    // Left on when the test ends, because the fixture's TearDown resets only the dark flag.
    Theme::setReduceMotion(true);
}

TEST_F(ThemeTest, CardsBadgesAndHeaders)
{
    Card card;
    // Content inset by 18 on every side; the fill is the card colour, becomes the tint when
    // highlighted, and follows the tint into the dark appearance.
    EXPECT_EQ(card.contentLayout()->contentsMargins(), QMargins(18, 18, 18, 18));
    EXPECT_EQ(hexOf(card.fill()), QStringLiteral("FFFDFA"));
    card.setHighlighted(true);
    EXPECT_EQ(hexOf(card.fill()), QStringLiteral("F4EFE6"));
    Theme::setDark(true);
    EXPECT_EQ(hexOf(card.fill()), QStringLiteral("1B3B43"));
    Theme::setDark(false);

    ShortcutBadge badge(QStringLiteral("Ctrl"));
    const QFontMetrics metrics(Theme::font(13, QFont::Medium));
    // The badge is 24 px wider and 16 px taller than its text in the 13 px medium font; the pixel
    // 3 rows down at its centre must be the background colour.
    EXPECT_EQ(badge.sizeHint(), QSize(metrics.horizontalAdvance(QStringLiteral("Ctrl")) + 24, metrics.height() + 16));
    badge.resize(badge.sizeHint());
    EXPECT_EQ(hexOf(badge.grab().toImage().pixelColor(badge.width() / 2, 3)), QStringLiteral("FAF8F3"));

    PageHeader titled(QStringLiteral("Словарь"), QString());
    // The subtitle is the header's themed line, there even while it says nothing.
    EXPECT_TRUE(titled.findChild<ThemedLabel*>()->isHidden());
    // The title is 26 px, and a header with a subtitle shows the subtitle label and spaces its
    // rows 7 apart.
    EXPECT_EQ(named<QLabel>(&titled, QStringLiteral("Словарь"))->font().pixelSize(), 26);
    PageHeader both(QStringLiteral("Словарь"), QStringLiteral("Замены"));
    EXPECT_FALSE(named<QLabel>(&both, QStringLiteral("Замены"))->isHidden());
    EXPECT_EQ(both.layout()->spacing(), 7);
}

TEST(ContinuousRect, StaysInsideItsRectangleAndSmoothsTheCorners)
{
    const QRectF box(0, 0, 200, 80);
    const QPainterPath path = Theme::continuousRect(box, 14);
    // The 0.01 allowance on each side absorbs floating-point error in the path's bounding box.
    EXPECT_TRUE(box.adjusted(-0.01, -0.01, 0.01, 0.01).contains(path.boundingRect()));
    EXPECT_TRUE(path.contains(QPointF(100, 40)));
    EXPECT_TRUE(path.contains(QPointF(100, 0.5)));
    // (1, 1) lies in the cut-away corner, while (100, 0.5) near the middle of the top edge is
    // inside.
    EXPECT_FALSE(path.contains(QPointF(1, 1)));
    // A smoothed corner starts to bend before a circular one of the same radius does, and
    // meets it near the diagonal.
    const QRectF large(0, 0, 400, 300);
    const QPainterPath smooth = Theme::continuousRect(large, 60);
    QPainterPath circular;
    circular.addRoundedRect(large, 60, 60);
    EXPECT_TRUE(circular.contains(QPointF(52, 0.9)));
    EXPECT_FALSE(smooth.contains(QPointF(52, 0.9)));
    EXPECT_TRUE(smooth.contains(QPointF(18.5, 18.5)));
    // The smoothed curve crosses the diagonal between 16.5 and 18.5 from the corner.
    EXPECT_FALSE(smooth.contains(QPointF(16.5, 16.5)));
    // Too short a side for a smoothed corner: a capsule.
    const QPainterPath capsule = Theme::continuousRect(QRectF(0, 0, 100, 20), 10);
    // The capsule's end is a half circle of radius 10, so its centre (10, 10) is inside and the
    // corner point (1, 1) is not.
    EXPECT_TRUE(capsule.contains(QPointF(10, 10)));
    EXPECT_FALSE(capsule.contains(QPointF(1, 1)));
}

TEST(WaveMarkImages, TheDarkImageRecoloursOnlyTheInkParts)
{
    // Only the exact upper-case spelling "#344F5D" is replaced, in both fill and stroke
    // attributes; a lower-case spelling is left alone, and a source that is not valid UTF-8 gives
    // no value.
    EXPECT_EQ(WaveMark::darkSource("<svg fill=\"#344F5D\"/><g stroke=\"#344F5D\"/>"),
        QByteArray("<svg fill=\"#F6F1E7\"/><g stroke=\"#F6F1E7\"/>"));
    EXPECT_EQ(WaveMark::darkSource("<svg fill=\"#344f5d\"/>"), QByteArray("<svg fill=\"#344f5d\"/>"));
    EXPECT_FALSE(WaveMark::darkSource(QByteArray("<svg>\xff\xfe</svg>")).has_value());

    const auto& images = WaveMark::images();
    ASSERT_TRUE(images.light);
    ASSERT_TRUE(images.dark);
    QFile resource(QStringLiteral(":/BrandWave.svg"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    // The bundled source must hold the exact spelling that darkSource replaces, or the dark image
    // would not differ from the light one.
    EXPECT_TRUE(resource.readAll().contains("#344F5D"));

    QTemporaryDir dir;
    // Loading from a file that does not exist gives neither image, rather than failing.
    const WaveMark::Images missing = WaveMark::load(dir.filePath(QStringLiteral("BrandWave.svg")));
    EXPECT_FALSE(missing.light);
    EXPECT_FALSE(missing.dark);
}

TEST_F(ThemeTest, TheMarkKeepsItsSquareAndTheBrandShowsTheName)
{
    WaveMark mark(40);
    EXPECT_EQ(mark.size(), QSize(40, 40));
    Brand brand(20);
    // The brand's mark is 1.18 times the font size, rounded: 20 × 1.18 = 23.6 gives 24.
    EXPECT_EQ(brand.findChild<WaveMark*>()->size(), QSize(qRound(20 * 1.18), qRound(20 * 1.18)));
    EXPECT_EQ(named<QLabel>(&brand, QStringLiteral("Диктаро"))->text(), QStringLiteral("Диктаро"));
    EXPECT_EQ(named<QLabel>(&brand, QStringLiteral("Диктаро"))->font().pixelSize(), 20);
    EXPECT_EQ(brand.layout()->spacing(), 9);

    // In the dark appearance the ink bars turn light.
    mark.resize(40, 40);
    // The highest lightness among fully opaque pixels only; antialiased edge pixels are left out
    // so they cannot lift the result.
    auto lightest = [&] {
        const QImage image = drawn(mark);
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() == 255)
                    best = std::max(best, image.pixelColor(x, y).lightness());
        return best;
    };
    const int light = lightest();
    Theme::setDark(true);
    EXPECT_GT(lightest(), light);
}

TEST(Icons, EverySymbolTheWindowsUseIsThereAndTintsToTheAskedColour)
{
    const char* symbols[] = {"waveform", "xmark", "checkmark", "stop.fill", "mic", "gearshape", "hourglass",
        "doc.on.doc", "questionmark.circle", "checkmark.shield", "checkmark.circle.fill", "circle", "arrow.right",
        "trash", "pencil", "info.circle", "arrow.down.circle", "exclamationmark.arrow.triangle.2.circlepath",
        "cursorarrow.and.square.on.square.dashed"};
    for (const char* name : symbols) {
        const QString symbol = QString::fromLatin1(name);
        QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(symbol));
        EXPECT_TRUE(renderer.isValid()) << name;
        // Each symbol is drawn at 24 px in the asked colour. Every fully opaque pixel must equal
        // that colour exactly, and more than ten pixels must be over half opaque, so a blank or
        // untinted image fails.
        const QImage image = Theme::symbol(symbol, QColor(0x17, 0x4F, 0x5E), 24).toImage();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() > 128)
                    ++opaque;
                if (pixel.alpha() == 255) {
                    EXPECT_EQ(pixel.rgb(), QColor(0x17, 0x4F, 0x5E).rgb()) << name;
                }
            }
        EXPECT_GT(opaque, 10) << name;
        EXPECT_FALSE(Theme::icon(symbol, Qt::black).isNull()) << name;
    }
    // A name with no resource gives a null icon rather than a placeholder.
    EXPECT_TRUE(Theme::icon(QStringLiteral("no.such.symbol"), Qt::black).isNull());
}

}
