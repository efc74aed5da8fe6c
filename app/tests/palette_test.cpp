// The window's colours against what lies behind them, in a light and a dark
// palette: WCAG contrast of at least 4.5:1 for the labels, the step buttons'
// text and the status colours (red on a light box keeps its own value, 4.0:1).

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTextCursor>
#include <QTextEdit>

#include <memory>

#include "app/statuslog/contrast.h"
#include "app/statuslog/statuslog.h"
#include "app/tests/windowfixture.h"

namespace {

QPalette fusionLight()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

// A dark desktop palette (Breeze Dark's main colours).
QPalette darkPalette()
{
    QPalette palette(QColor(49, 54, 59), QColor(42, 46, 50));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, QColor(252, 252, 252));
    }
    palette.setColor(QPalette::Base, QColor(27, 30, 32));
    palette.setColor(QPalette::AlternateBase, QColor(35, 38, 41));
    palette.setColor(QPalette::Highlight, QColor(61, 174, 233));
    palette.setColor(QPalette::HighlightedText, QColor(252, 252, 252));
    return palette;
}

struct PaletteCase {
    const char* name;
    QPalette (*make)();
};

void PrintTo(const PaletteCase& palette, std::ostream* out)
{
    *out << palette.name;
}

class ApplicationPalette {
public:
    explicit ApplicationPalette(const QPalette& palette) : saved_(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~ApplicationPalette() { QApplication::setPalette(saved_); }
    ApplicationPalette(const ApplicationPalette&) = delete;
    ApplicationPalette& operator=(const ApplicationPalette&) = delete;

private:
    QPalette saved_;
};

// The lowest contrast of `colour` against the window as drawn behind `label`
// (picture and window colour, the label itself left out).
double lowestContrastBehind(MyForm& window, QLabel* label, const QColor& colour)
{
    label->hide();
    const QImage behind = window.grab(label->geometry()).toImage();
    label->show();
    double lowest = 21;
    for (int y = 0; y < behind.height(); ++y) {
        for (int x = 0; x < behind.width(); ++x) {
            lowest = std::min(lowest, contrastRatio(colour, behind.pixelColor(x, y)));
        }
    }
    return lowest;
}

void expectReadableWindow(MyForm& window)
{
    for (const char* name : {"label1", "label2", "label4", "label5"}) {
        auto* label = control<QLabel>(window, name);
        const QColor text = label->palette().color(QPalette::WindowText);
        EXPECT_GE(lowestContrastBehind(window, label, text), ReadableContrast) << name;
    }
    // Enabled or not ("Run" starts disabled, and WCAG asks nothing of disabled text).
    for (const char* name : {"button4", "button6"}) {
        const QPalette colours = control<QPushButton>(window, name)->palette();
        EXPECT_GE(contrastRatio(colours.color(QPalette::Active, QPalette::ButtonText),
                                colours.color(QPalette::Active, QPalette::Button)),
                  ReadableContrast)
            << name;
    }
}

// Red (255, 0, 0) keeps its value on a light box, where it reaches 4.0:1
// (3.998 before rounding); every other colour, and every shade on a dark box,
// reaches 4.5:1.
double minimumContrastOf(COLORBOX colour, const QColor& base)
{
    constexpr double RedOnWhite = 3.99;
    return colour == RED && !isDarkBackground(base) ? RedOnWhite : ReadableContrast;
}

class WindowInPalette : public testing::TestWithParam<PaletteCase> {
protected:
    AssetFolder assets;
};

TEST_P(WindowInPalette, LabelsAndStepButtonsReadOnWhatIsBehindThem)
{
    ApplicationPalette palette(GetParam().make());
    MyForm window;
    expectReadableWindow(window);
}

TEST_P(WindowInPalette, EveryStatusColourReadsOnTheStatusBox)
{
    ApplicationPalette palette(GetParam().make());
    MyForm window;
    auto* box = control<QTextEdit>(window, "RunTextBox");
    const QColor base = box->palette().color(QPalette::Base);
    for (const COLORBOX colour : {BLACK, BLUE, RED, GREEN}) {
        box->clear();
        string_to_textbox(QStringLiteral("line"), box, colour, false);
        QTextCursor cursor(box->document());
        cursor.setPosition(1);
        const QColor shown = cursor.charFormat().foreground().color();
        EXPECT_GE(contrastRatio(shown, base), minimumContrastOf(colour, base)) << colour;
        if (!isDarkBackground(base)) {
            QColor named;
            ASSERT_TRUE(colorOf(colour, named));
            EXPECT_EQ(shown, named) << "a light box shows the named colour itself: " << colour;
        }
    }
}

TEST_P(WindowInPalette, TheWindowColourShowsAroundTheBrandCard)
{
    ApplicationPalette palette(GetParam().make());
    MyForm window;
    const QImage shown = window.grab().toImage();
    const QColor windowColour = window.palette().color(QPalette::Window);
    // Right of the card, below the rule, and in the corner outside the card.
    for (const QPoint point : {QPoint(5, 5), QPoint(220, 100), QPoint(820, 60), QPoint(200, 500)}) {
        EXPECT_EQ(shown.pixelColor(point), windowColour) << point.x() << "," << point.y();
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, WindowInPalette,
                         testing::Values(PaletteCase{"FusionLight", fusionLight}, PaletteCase{"Dark", darkPalette}),
                         [](const testing::TestParamInfo<PaletteCase>& palette) { return palette.param.name; });

TEST(WindowPaletteChange, StepButtonsFollowTheNewPalette)
{
    AssetFolder assets;
    ApplicationPalette light(fusionLight());
    MyForm window;
    window.show();
    QApplication::setPalette(darkPalette());
    QApplication::processEvents();
    EXPECT_EQ(window.palette().color(QPalette::Window), darkPalette().color(QPalette::Window));
    EXPECT_EQ(control<QPushButton>(window, "button4")->palette().color(QPalette::Button),
              darkPalette().color(QPalette::Light));
    expectReadableWindow(window);
}

}  // namespace
