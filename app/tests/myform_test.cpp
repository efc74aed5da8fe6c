/*
 * Drives the whole window with simulated keys, clicks and font changes, and judges it by its
 * controls, message boxes, log, standard output and the addresses it hands to the browser.
 * Controls are looked up by object name, and one table holds the expected caption, place and
 * tooltip of each. Order matters throughout: the application font and the folder with the pictures
 * must be in place before a MyForm is built, and the answer to a message box is arranged before
 * the key or click that opens it. Later tests build their own picture folders to check how loading
 * fails or is limited.
 */
#include <QBuffer>
#include <QClipboard>
#include <QDataStream>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <sys/stat.h>

#include <algorithm>

#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

#include "app/tests/windowfixture.h"
#include "tests/qtmain/stdoutcapture.h"
#include "tests/support/netnamespace.h"

namespace {

// One row per control, found in the window by `name`. An empty tooltip means the control must have
// none, since the texts are compared for equality.
struct ControlLayout {
    const char* name;
    const char* text;  // nullptr: an entry box, empty at start
    // Left, top, width and height in pixels. For labels the design test uses the top left corner
    // alone, because a label takes its size from its text.
    QRect design;
    const char* tooltip;
};

// The window as drawn at a font of 8 x 16.
const std::vector<ControlLayout> Controls{
    {"label4", "Step 1: Enter Network Info", {268, 75, 239, 25}, "Enter your local network information."},
    {"networkID", nullptr, {394, 131, 392, 28}, "Enter your network SSID."},
    {"button4", "Enter Network Info", {885, 131, 122, 47}, ""},
    {"label1", "Network Name", {270, 142, 100, 17}, ""},
    {"password", nullptr, {394, 179, 392, 28}, "Enter your network password."},
    {"label2", "Password", {301, 190, 69, 17}, ""},
    {"button6", "Run", {885, 237, 122, 47}, ""},
    {"label5",
     "Step 2: Run Updater",
     {268, 248, 189, 25},
     "This will open a browser window to run the firmware updater."},
    {"RunTextBox", nullptr, {394, 311, 392, 96}, ""},
    {"aboutButton", "About", {885, 311, 122, 34}, ""},
    {"helpButton", "Help", {885, 370, 122, 34}, ""},
    {"button3", "Exit Application", {885, 426, 122, 34}, ""},
};

// A control's caption as the user reads it: a label's mnemonic marker is
// shown as an underline, not as a character.
QString textOf(const QWidget* widget)
{
    if (auto* button = qobject_cast<const QPushButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget)) return QString(label->text()).remove(QLatin1Char('&'));
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->text();
    if (auto* rich = qobject_cast<const QTextEdit*>(widget)) return rich->toPlainText();
    // No table row holds this text, so a control of another kind fails the caption check instead
    // of passing as empty.
    return QStringLiteral("<unknown kind>");
}

// Sets the application font for the life of a test, as a desktop would.
class ApplicationFont {
public:
    // The old font is saved in the initializer, before the body replaces it. Declare this object
    // ahead of the window in a test: the window is then destroyed first, and the font is put back
    // after it.
    explicit ApplicationFont(const QFont& font) : saved_(QApplication::font()) { QApplication::setFont(font); }
    ~ApplicationFont() { QApplication::setFont(saved_); }
    // A copy would put the saved font back a second time, at a moment of its own.
    ApplicationFont(const ApplicationFont&) = delete;
    ApplicationFont& operator=(const ApplicationFont&) = delete;

private:
    QFont saved_;
};

QFont fontOf(const char* family, int points)
{
    // Qt accepts a family that is not installed and draws with a substitute, so callers that
    // depend on the family check it with QFontInfo.
    QFont font(QString::fromLatin1(family));
    font.setPointSize(points);
    return font;
}

class Window : public testing::Test {
protected:
    // Built before the test body runs, and so before a MyForm, whose constructor throws when the
    // pictures cannot be loaded.
    AssetFolder assets;
};

// Liberation Sans at 14 pixels has exactly the design measures: an average
// character 8 wide, lines 16 high. There the window stands as drawn.
TEST(WindowAtTheDesignMeasures, EveryControlSitsAtItsDesignRectangle)
{
    AssetFolder assets;
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(14);
    ApplicationFont designFont(font);
    // These three assertions stop the test when the font is missing or measures differently; the
    // rectangles below would then differ without a fault in the layout.
    ASSERT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
    ASSERT_EQ(QFontMetrics(font).averageCharWidth(), 8);
    ASSERT_EQ(QFontMetrics(font).height(), 16);

    MyForm window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Korvel Updater"));
    EXPECT_EQ(window.objectName(), QStringLiteral("MyForm"));
    EXPECT_EQ(window.size(), QSize(1076, 544));
    for (const ControlLayout& row : Controls) {
        const QWidget* widget = control<QWidget>(window, row.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->pos(), row.design.topLeft()) << row.name;
        if (qobject_cast<const QLabel*>(widget) != nullptr) {
            EXPECT_EQ(widget->size(), widget->sizeHint()) << row.name << " sizes itself to its text";
        } else {
            EXPECT_EQ(widget->size(), row.design.size()) << row.name;
        }
        // A null QString equals an empty one in Qt, so an entry box passes when it holds no text.
        EXPECT_EQ(textOf(widget), row.text ? QString::fromUtf8(row.text) : QString()) << row.name;
        EXPECT_EQ(widget->toolTip(), QString::fromUtf8(row.tooltip)) << row.name;
    }
}

TEST_F(Window, HoldsTheTwelveControlsAndAnAnnouncerThatIsNeverSeen)
{
    MyForm window;
    std::vector<QString> names;
    // Direct children alone: the text box has inner widgets of its own, such as its viewport and
    // scroll bars, which would otherwise be listed too.
    for (const QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        names.push_back(child->objectName());
    }
    std::vector<QString> expected;
    for (const ControlLayout& row : Controls) {
        expected.push_back(QString::fromLatin1(row.name));
    }
    expected.push_back(QStringLiteral("outcomeAnnouncer"));
    // Children come in the order they were added to the window, which is of no interest here, so
    // both lists are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // QSize::isEmpty is true as soon as one side is zero or less, which is enough for the
    // announcer to take up no visible area.
    EXPECT_TRUE(control<QWidget>(window, "outcomeAnnouncer")->size().isEmpty());
}

bool captionFits(const QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    // The style says what remains inside the button's frame and margins. Comparing with the
    // button's full width would accept a caption that runs into the frame.
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetrics metrics = button->fontMetrics();
    return metrics.horizontalAdvance(button->text()) <= contents.width() && metrics.height() <= contents.height();
}

// What every font must leave true: each caption inside its control, each field
// label ending left of its box, the controls apart and inside the window.
void expectTidyLayout(const MyForm& window)
{
    for (const char* name : {"button4", "button6", "aboutButton", "helpButton", "button3"}) {
        EXPECT_TRUE(captionFits(control<QPushButton>(window, name))) << name;
    }
    for (const char* name : {"label1", "label2", "label4", "label5"}) {
        const auto* label = control<QLabel>(window, name);
        const QFontMetrics metrics = label->fontMetrics();
        // Measured without the "&", which is not drawn and would make the text seem wider than it
        // is.
        EXPECT_GE(label->width(), metrics.horizontalAdvance(textOf(label))) << name;
        EXPECT_GE(label->height(), metrics.height()) << name;
    }
    for (const auto& [label, box] : {std::pair{"label1", "networkID"}, std::pair{"label2", "password"}}) {
        // right() is the last pixel column inside the label, so this holds even when the box
        // begins in the very next column.
        EXPECT_LT(control<QWidget>(window, label)->geometry().right(), control<QWidget>(window, box)->x()) << label;
    }
    for (std::size_t i = 0; i < Controls.size(); ++i) {
        const QRect place = control<QWidget>(window, Controls[i].name)->geometry();
        EXPECT_TRUE(window.rect().contains(place)) << Controls[i].name << " lies inside the window";
        // Starting at i + 1 compares each pair once, 66 pairs for 12 controls, and avoids setting
        // a control against itself.
        for (std::size_t j = i + 1; j < Controls.size(); ++j) {
            EXPECT_FALSE(place.intersects(control<QWidget>(window, Controls[j].name)->geometry()))
                << Controls[i].name << " and " << Controls[j].name;
        }
    }
}

struct FontCase {
    const char* family;
    int points;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of FontCase. A
// failing case is then reported as, for example, "Noto Sans 9 pt" and not as raw bytes.
void PrintTo(const FontCase& font, std::ostream* out)
{
    *out << font.family << ' ' << font.points << " pt";
}

std::vector<FontCase> desktopFonts()
{
    std::vector<FontCase> fonts;
    for (const char* family : {"DejaVu Sans", "Liberation Sans", "Noto Sans"}) {
        // Nine sizes for each of three families: 27 cases.
        for (int points = 8; points <= 16; ++points) {
            fonts.push_back({family, points});
        }
    }
    return fonts;
}

class WindowInDesktopFont : public testing::TestWithParam<FontCase> {
protected:
    // A second fixture with the same folder, because a parameterized test needs a base class of
    // its own.
    AssetFolder assets;
};

TEST_P(WindowInDesktopFont, EveryCaptionFitsEveryLabelEndsLeftOfItsBoxAndNothingOverlaps)
{
    const QFont font = fontOf(GetParam().family, GetParam().points);
    // QFontInfo reports the font actually in use. Without this check a missing family would be
    // replaced quietly and the case would test the substitute.
    ASSERT_EQ(QFontInfo(font).family(), QString::fromLatin1(GetParam().family)) << "installed by the set-up";
    ApplicationFont desktopFont(font);
    MyForm window;
    EXPECT_EQ(window.font(), font) << "the desktop's font is kept";
    expectTidyLayout(window);
}

INSTANTIATE_TEST_SUITE_P(Fonts, WindowInDesktopFont, testing::ValuesIn(desktopFonts()),
                         [](const testing::TestParamInfo<FontCase>& font) {
                             // Test names may hold letters, digits and underscores, so the blank
                             // goes: DejaVu Sans at 9 points becomes "DejaVuSans9pt". Family and
                             // size together keep the names unique.
                             QString name = QString::fromLatin1(font.param.family).remove(QLatin1Char(' '));
                             return (name + QString::number(font.param.points) + QStringLiteral("pt")).toStdString();
                         });

TEST_F(Window, LaysItselfOutAgainWhenTheApplicationFontChanges)
{
    // Starts small so that the change to 14 points must enlarge the window, its height and the
    // button.
    ApplicationFont small(fontOf("DejaVu Sans", 9));
    MyForm window;
    window.show();
    const QSize before = window.size();
    const int captionRoom = control<QPushButton>(window, "button3")->width();

    QApplication::setFont(fontOf("DejaVu Sans", 14));
    // Lets the window handle whatever the font change left in the event queue before anything is
    // measured.
    QApplication::processEvents();
    EXPECT_EQ(window.font(), fontOf("DejaVu Sans", 14));
    EXPECT_GT(window.width(), before.width());
    EXPECT_GT(window.height(), before.height());
    EXPECT_GT(control<QPushButton>(window, "button3")->width(), captionRoom);
    expectTidyLayout(window);
}

TEST_F(Window, LaysItselfOutAgainWhenItsOwnFontChanges)
{
    ApplicationFont small(fontOf("Noto Sans", 8));
    MyForm window;
    const QSize before = window.size();
    // Nothing is shown and no events are processed here: the new layout must be complete when
    // setFont returns, even for a hidden window.
    window.setFont(fontOf("Noto Sans", 16));
    EXPECT_GT(window.width(), before.width());
    EXPECT_GT(window.height(), before.height());
    expectTidyLayout(window);
}

TEST_F(Window, StepHeadingsUseTheirOwnTwelvePointFontWhateverTheWindowFont)
{
    MyForm window;
    for (const char* name : {"label4", "label5"}) {
        const QFont font = control<QLabel>(window, name)->font();
        // Compared in points, so a heading that followed the window's font, or was set in pixels,
        // would fail.
        EXPECT_EQ(font.pointSizeF(), 12.0) << name;
        EXPECT_FALSE(font.bold() || font.italic()) << name;
    }
    for (const char* name : {"label1", "label2", "button4", "networkID"}) {
        // The other half of the rule: labels and controls that are not headings go on following
        // the window's font.
        EXPECT_EQ(control<QWidget>(window, name)->font(), window.font()) << name;
    }
}

TEST_F(Window, StepButtonsUseTheLightestShadeAndTheSelectionColoursHue)
{
    MyForm window;
    const QPalette standard = window.palette();
    for (const char* name : {"button4", "button6"}) {
        const QPalette palette = control<QPushButton>(window, name)->palette();
        // Read for the active state on purpose; a disabled button such as button6 otherwise
        // answers with the colours of its disabled group.
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::Button), standard.color(QPalette::Light)) << name;
        // The shade may be darker, so that it reads on the light background.
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::ButtonText).hslHue(),
                  standard.color(QPalette::Highlight).hslHue())
            << name;
    }
    // A button outside the two steps keeps the theme's own colour, which shows that the
    // recolouring does not spread to the rest of the window.
    const QPalette themed = control<QPushButton>(window, "aboutButton")->palette();
    EXPECT_EQ(themed.color(QPalette::Button), standard.color(QPalette::Button));
}

TEST_F(Window, LoadsItsIconAndStartsWithRunDisabled)
{
    MyForm window;
    const QIcon icon = window.windowIcon();
    ASSERT_FALSE(icon.isNull());
    // availableSizes lists the images the icon really holds, so a size that could merely be scaled
    // from another one does not count.
    for (const int size : {16, 32, 48, 256}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    }
    EXPECT_FALSE(control<QPushButton>(window, "button6")->isEnabled());
}

TEST_F(Window, BackgroundIsDrawnOnceAtTheTopLeftAtItsOwnSize)
{
    // A relative path: the test reads the picture from the current directory that the fixture has
    // set up.
    const QImage picture(QStringLiteral("logo.png"));
    ASSERT_FALSE(picture.isNull());
    MyForm window;
    // Larger than the picture by 200 and 100 pixels, which leaves bare window to the right of it
    // and below it.
    window.resize(picture.width() + 200, picture.height() + 100);
    // grab() paints the window and its children into an image, so the test needs no window on
    // screen.
    const QImage shown = window.grab().toImage();

    // The brand card, far from any control, shows the picture unchanged...
    for (const QPoint point : {QPoint(60, picture.height() - 20), QPoint(100, 300)}) {
        // Only a fully opaque pixel can be compared directly; a translucent one would be mixed
        // with the window's colour.
        ASSERT_EQ(picture.pixelColor(point).alpha(), 255);
        EXPECT_EQ(shown.pixelColor(point), picture.pixelColor(point)) << point.x() << "," << point.y();
    }
    // ...where the picture is clear, and beyond it, the window's own colour shows, not a tile.
    const QColor windowColour = window.palette().color(QPalette::Window);
    EXPECT_EQ(picture.pixelColor(5, 5).alpha(), 0);
    EXPECT_EQ(shown.pixelColor(5, 5), windowColour);
    // Were the picture tiled, this point would show its pixel (100, 5), and the next one its pixel
    // (5, 50).
    EXPECT_EQ(shown.pixelColor(picture.width() + 100, 5), windowColour);
    EXPECT_EQ(shown.pixelColor(5, picture.height() + 50), windowColour);
}

TEST_F(Window, MaximizingMovesAndStretchesNothing)
{
    MyForm window;
    window.show();
    std::vector<QRect> before;
    for (const ControlLayout& row : Controls) {
        before.push_back(control<QWidget>(window, row.name)->geometry());
    }
    window.showMaximized();
    // Doubles the size after maximizing, so the window has grown whatever the platform made of the
    // maximize request.
    window.resize(window.width() * 2, window.height() * 2);
    QApplication::processEvents();
    for (std::size_t i = 0; i < Controls.size(); ++i) {
        EXPECT_EQ(control<QWidget>(window, Controls[i].name)->geometry(), before[i]) << Controls[i].name;
    }
}

class ShownWindow : public Window {
protected:
    // A failed assertion here keeps the test body from running. The tests need an active window,
    // because without one there is no focus widget to send keys to.
    void SetUp() override
    {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QString focused() const
    {
        // The marker in place of a name makes a lost focus show up as a failed comparison instead
        // of a null pointer.
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("<none>");
    }
    std::vector<QString> tabCycle(int presses)
    {
        std::vector<QString> visited;
        for (int i = 0; i < presses; ++i) {
            // Each Tab goes to the widget that holds the focus at that moment, as a real key press
            // would; sending them all to one widget would not walk the cycle.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.push_back(focused());
        }
        return visited;
    }

    // Members of the base class are built first, so the pictures are in place when this
    // constructor looks for them.
    MyForm window;
};

TEST_F(ShownWindow, AboutHoldsTheFocusAndTabFollowsTheTabIndexes)
{
    EXPECT_EQ(focused(), QStringLiteral("aboutButton"));
    const std::vector<QString> expected{"helpButton", "button3",    "networkID",  "password",
                                        "button4",    "RunTextBox", "aboutButton"};
    // Seven presses go once round and end where they began. button6 is missing because it is
    // disabled, and RunTextBox passes the focus on instead of taking a tab character.
    EXPECT_EQ(tabCycle(7), expected);
}

TEST_F(ShownWindow, KeyboardAloneReachesBothEntryBoxesThroughTheirLabels)
{
    // A label hands its mnemonic key to its buddy, so this link is what lets Alt and a letter
    // reach the box.
    EXPECT_EQ(control<QLabel>(window, "label1")->buddy(), control<QWidget>(window, "networkID"));
    EXPECT_EQ(control<QLabel>(window, "label2")->buddy(), control<QWidget>(window, "password"));
    // The name given to assistive tools carries no "&". The window also puts it in front of the
    // message about a text that is too long.
    EXPECT_EQ(control<QWidget>(window, "networkID")->accessibleName(), QStringLiteral("Network Name"));
    EXPECT_EQ(control<QWidget>(window, "password")->accessibleName(), QStringLiteral("Password"));
}

TEST_F(ShownWindow, AltNAndAltPGoToTheBoxesTheirLabelsName)
{
    // The captions read as before; the marked letter is underlined.
    EXPECT_EQ(control<QLabel>(window, "label1")->text(), QStringLiteral("&Network Name"));
    EXPECT_EQ(control<QLabel>(window, "label2")->text(), QStringLiteral("&Password"));
    QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(focused(), QStringLiteral("password"));
    // Sent to the password box, which now has the focus, so the shortcut must work from inside an
    // entry box and not just from the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(focused(), QStringLiteral("networkID"));
    EXPECT_TRUE(control<QLineEdit>(window, "networkID")->text().isEmpty()) << "nothing typed";
}

TEST_F(ShownWindow, F1OpensHelp)
{
    // Created before the key press, so that the address the window opens ends up in its list.
    BrowserRecorder browser;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0].scheme(), QStringLiteral("https"));
}

TEST_F(ShownWindow, CtrlQAsksTheExitQuestionFromAnyControl)
{
    for (const char* name : {"aboutButton", "password", "networkID", "RunTextBox"}) {
        QApplication::setActiveWindow(&window);  // back from the last question
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QWidget* start = control<QWidget>(window, name);
        start->setFocus();
        QString text;
        // Arranged before the key press because the question is asked while that key is being
        // handled. `text` is new in each round, so a question that does not appear leaves it empty
        // and the check fails.
        answerNextMessageBox(QMessageBox::No, [&](QMessageBox& box) { text = box.text(); });
        QTest::keyClick(start, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(text, QStringLiteral("Are you sure you wish to quit?")) << name;
        EXPECT_TRUE(window.isVisible()) << name;
    }
    // RunTextBox accepts typing, so an empty log shows that the shortcut left no "q" behind.
    EXPECT_TRUE(control<QTextEdit>(window, "RunTextBox")->toPlainText().isEmpty());
}

TEST_F(ShownWindow, PasswordIsMaskedAndTheNetworkNameIsShownInClear)
{
    auto* password = control<QLineEdit>(window, "password");
    auto* networkID = control<QLineEdit>(window, "networkID");
    QTest::keyClicks(password, QStringLiteral("s3cret"));
    QTest::keyClicks(networkID, QStringLiteral("HomeNet"));
    EXPECT_EQ(password->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // displayText() is what the box draws, while text() still returns the real password for
    // sending.
    EXPECT_FALSE(password->displayText().contains(QStringLiteral("s3cret")));
    EXPECT_EQ(networkID->text(), QStringLiteral("HomeNet"));
}

TEST_F(ShownWindow, EnterInTheNameBoxMovesToThePasswordAndAddsNoLineBreak)
{
    auto* password = control<QLineEdit>(window, "password");
    auto* networkID = control<QLineEdit>(window, "networkID");
    networkID->setFocus();
    QTest::keyClicks(networkID, QStringLiteral("Home"));
    QTest::keyClick(networkID, Qt::Key_Return);
    EXPECT_EQ(focused(), QStringLiteral("password"));
    // Typed into whichever widget has the focus, so these letters reach the password only if Enter
    // really moved it.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pw"));
    EXPECT_EQ(networkID->text(), QStringLiteral("Home"));
    EXPECT_EQ(password->text(), QStringLiteral("pw"));
}

TEST_F(ShownWindow, EnterInThePasswordBoxDoesNothingWhileEnterNetworkInfoIsDisabled)
{
    // (While it is enabled Enter sends: the upload tests press it.)
    auto* password = control<QLineEdit>(window, "password");
    // Disabled after the window has been built, so Enter has to go by the button's state at the
    // moment of the key press.
    control<QPushButton>(window, "button4")->setEnabled(false);
    QTest::keyClicks(password, QStringLiteral("pw"));
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(password->text(), QStringLiteral("pw"));
    EXPECT_TRUE(control<QTextEdit>(window, "RunTextBox")->toPlainText().isEmpty()) << "nothing was sent";
}

struct ExactText {
    const char* name;
    QString text;
};

// What the toolkit's multi-line box used to change, and what a line box may drop.
const std::vector<ExactText> ExactTexts{
    {"no-break space", QStringLiteral("Caf\u00E9\u00A0Net")},   {"line separator", QStringLiteral("Home\u2028Net")},
    {"paragraph separator", QStringLiteral("Home\u2029Net")},   {"surrogate pair", QStringLiteral("Net\U0001F600")},
    {"leading and trailing blanks", QStringLiteral("  Net  ")},
};

TEST_F(ShownWindow, BothBoxesKeepTypedTextExactly)
{
    for (const char* name : {"networkID", "password"}) {
        auto* box = control<QLineEdit>(window, name);
        for (const ExactText& row : ExactTexts) {
            // Empties the box between rows, so that each text is compared alone and not appended
            // to the one before.
            box->clear();
            typeInto(box, row.text);
            // The surrogate pair is two UTF-16 units, so "Net" and the one symbol must come back
            // as five units in the same order.
            EXPECT_EQ(box->text(), row.text) << name << ", typed: " << row.name;
        }
    }
}

TEST_F(ShownWindow, BothBoxesKeepPastedTextExactlyEvenControlCharacters)
{
    // Holds a tab, a line separator, a no-break space, a carriage return and a line feed:
    // characters that a single-line box might replace or cut at.
    const QString pasted = QStringLiteral("a\tb\u2028c\u00A0d\re\nf");
    QApplication::clipboard()->setText(pasted);
    for (const char* name : {"networkID", "password"}) {
        auto* box = control<QLineEdit>(window, name);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        // text() is compared, the content as held; how the box draws control characters does not
        // matter here.
        EXPECT_EQ(box->text(), pasted) << name;
    }
}

TEST_F(ShownWindow, StatusBoxAcceptsTypedText)
{
    auto* log = control<QTextEdit>(window, "RunTextBox");
    QTest::keyClicks(log, QStringLiteral("note to self"));
    EXPECT_EQ(log->toPlainText(), QStringLiteral("note to self"));
}

TEST_F(ShownWindow, AboutShowsTheVersionUnderItsCaptionWithOneOkButton)
{
    QString text;
    QString title;
    // Starts with a value other than the expected one, so the check fails if the box never opens
    // and the lambda never runs.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    answerNextMessageBox(QMessageBox::Ok, [&](QMessageBox& box) {
        text = box.text();
        title = box.windowTitle();
        icon = box.icon();
        buttons = box.standardButtons();
    });
    // The checks below rely on the box having been inspected and answered by the time this click
    // returns.
    QTest::mouseClick(control<QPushButton>(window, "aboutButton"), Qt::LeftButton);
    EXPECT_EQ(text, QStringLiteral("Korvel Update Application, Version v1.26"));
    EXPECT_EQ(title, QStringLiteral("About"));
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(ShownWindow, ExitAnsweredNoChangesNothing)
{
    QTest::keyClicks(control<QLineEdit>(window, "networkID"), QStringLiteral("HomeNet"));
    QTest::keyClicks(control<QLineEdit>(window, "password"), QStringLiteral("pw"));
    QTest::keyClicks(control<QTextEdit>(window, "RunTextBox"), QStringLiteral("typed"));
    QString text;
    QString title;
    // Set to Information because NoIcon is the expected answer here; starting with NoIcon would
    // pass without a question.
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons;
    QAbstractButton* defaultButton = nullptr;
    QAbstractButton* yes = nullptr;
    answerNextMessageBox(QMessageBox::No, [&](QMessageBox& box) {
        text = box.text();
        title = box.windowTitle();
        icon = box.icon();
        buttons = box.standardButtons();
        // Both pointers are kept for comparison alone. The message box may be gone when they are
        // compared, so they must not be dereferenced after the click.
        defaultButton = box.defaultButton();
        yes = box.button(QMessageBox::Yes);
    });
    QTest::mouseClick(control<QPushButton>(window, "button3"), Qt::LeftButton);

    EXPECT_EQ(text, QStringLiteral("Are you sure you wish to quit?"));
    EXPECT_EQ(title, QStringLiteral("Exit Application"));
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    // Yes is the default button, so Enter in the question quits the program.
    EXPECT_EQ(defaultButton, yes);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(control<QLineEdit>(window, "networkID")->text(), QStringLiteral("HomeNet"));
    EXPECT_EQ(control<QLineEdit>(window, "password")->text(), QStringLiteral("pw"));
    EXPECT_EQ(control<QTextEdit>(window, "RunTextBox")->toPlainText(), QStringLiteral("typed"));
    EXPECT_FALSE(control<QPushButton>(window, "button6")->isEnabled());
}

TEST_F(ShownWindow, ExitAnsweredYesEndsTheMessageLoop)
{
    answerNextMessageBox(QMessageBox::Yes);
    // The click waits in the queue until exec() below runs the loop. Clicked directly, the window
    // would close before there was a loop to end, and exec() would go on waiting.
    QTimer::singleShot(0, control<QPushButton>(window, "button3"), &QPushButton::click);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ShownWindow, CloseBoxEndsTheMessageLoopWithoutAQuestion)
{
    // No answer is arranged this time: a question would stay open, and the loop would not end.
    QTimer::singleShot(0, &window, &QWidget::close);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ShownWindow, HelpHandsTheSupportPageToTheBrowser)
{
    BrowserRecorder browser;
    QTest::mouseClick(control<QPushButton>(window, "helpButton"), Qt::LeftButton);
    // Exactly one request, so a click that was handled twice would fail.
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0].scheme(), QStringLiteral("https"));
    EXPECT_TRUE(browser.opened[0].isValid());
}

TEST_F(ShownWindow, RunIsDisabledAndAClickOnItDoesNothing)
{
    BrowserRecorder browser;
    // Qt delivers no click to a disabled button, so neither an address nor a log line may result.
    QTest::mouseClick(control<QPushButton>(window, "button6"), Qt::LeftButton);
    EXPECT_TRUE(browser.opened.empty());
    EXPECT_TRUE(control<QTextEdit>(window, "RunTextBox")->toPlainText().isEmpty());
}

}  // namespace

namespace {

// A button and the address that its message must name, character for character.
struct BrowserCase {
    const char* button;
    const char* address;
};

// Qt's offscreen platform has no browser to start: openUrl answers false. Where
// a platform did start one, it would open the device's page: only in a private
// network namespace.
TEST_F(ShownWindow, WhenNoBrowserStartsARedLineNamesTheAddressToOpenByHand)
{
    // The second address is a device on the local network, so the test is skipped rather than run
    // where a request could leave the machine.
    if (!testsupport::inPrivateNetworkNamespace()) {
        GTEST_SKIP() << "needs a private network namespace; run the suite through scripts/test.sh";
    }
    const std::vector<BrowserCase> cases{
        {"helpButton", "https://www.korvel.com/support"},
        {"button6", "http://192.168.4.1/update"},
    };
    // The window starts with Run disabled, and a click on it would be ignored.
    control<QPushButton>(window, "button6")->setEnabled(true);
    auto* log = control<QTextEdit>(window, "RunTextBox");
    for (const BrowserCase& row : cases) {
        log->clear();
        // Made anew in each round, so it holds the output of this one click; clearing the log has
        // no effect on standard output.
        StdoutCapture output;
        QTest::mouseClick(control<QPushButton>(window, row.button), Qt::LeftButton);
        const QString line =
            QStringLiteral("No web browser could be started: open %1 by hand.").arg(QString::fromLatin1(row.address));
        EXPECT_EQ(log->toPlainText(), line + QLatin1Char('\n')) << row.button;
        QTextCursor first(log->document());
        // From the start to position 1, where charFormat() describes the first character of the
        // line.
        first.movePosition(QTextCursor::NextCharacter);
        EXPECT_EQ(first.charFormat().foreground().color(), QColor(255, 0, 0)) << row.button;
        // The log and standard output must carry the same line, each with a single line end.
        EXPECT_EQ(output.text(), line.toStdString() + "\n") << row.button;
    }
}

TEST_F(ShownWindow, APasswordLongerThanTheToolkitsDefaultLimitIsKeptWhole)
{
    // 40,000 characters: beyond the 32,767 at which the toolkit's box stops.
    const QString pasted(40000, QLatin1Char('k'));
    auto* password = control<QLineEdit>(window, "password");
    QApplication::clipboard()->setText(pasted);
    password->setFocus();
    QTest::keyClick(password, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(password, QStringLiteral("end"));
    // 40,003 characters: typing still works past the toolkit's default limit, and nothing is cut
    // from the end.
    EXPECT_EQ(password->text(), pasted + QStringLiteral("end"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password) << "still drawn, masked";
}

// A paste of 1 MiB: the toolkit's box would shape all of it on every paint
// (about half a second per MiB, and the cursor blinks twice a second), so a
// change beyond 65,536 characters is refused whole, never cut, with a line
// in the log; up to that length every character is taken.
TEST_F(ShownWindow, AHugePasteIsRefusedWholeAndTheLogSaysSo)
{
    auto* log = control<QTextEdit>(window, "RunTextBox");
    for (const char* name : {"networkID", "password"}) {
        auto* box = control<QLineEdit>(window, name);
        log->clear();
        box->setFocus();
        // Four characters already in the box, so that a refused paste can be told apart from one
        // that emptied it.
        QTest::keyClicks(box, QStringLiteral("kept"));
        // 1,048,576 characters, sixteen times the limit of 65,536.
        QApplication::clipboard()->setText(QString(1 << 20, QLatin1Char('h')));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        // Paints at once, so the box is drawn after the refused paste while the test is still
        // running.
        window.repaint();
        EXPECT_EQ(box->text(), QStringLiteral("kept")) << name;
        EXPECT_EQ(log->toPlainText(), box->accessibleName() + QStringLiteral(": a text of more than 65536 characters "
                                                                             "is not taken; the box keeps what it "
                                                                             "held.\n"))
            << name;

        // With the 4 characters held, 65,532 more make exactly 65,536, the greatest length taken.
        // The "!" typed afterwards would make 65,537 and is refused. The limit applies to the
        // resulting text, not to the size of the paste.
        const QString longest(65536 - 4, QLatin1Char('l'));
        QApplication::clipboard()->setText(longest);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(box->text(), QStringLiteral("kept") + longest) << name << ": the longest text taken whole";
        QTest::keyClicks(box, QStringLiteral("!"));
        EXPECT_EQ(box->text().size(), 65536) << name << ": one more character is refused too";
        box->clear();
    }
}

// A folder whose pictures are whatever a test puts there.
class PictureFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // Remembered before the change, because the current directory belongs to the whole process
        // and the next test would inherit it.
        previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time QTemporaryDir removes it.
    void TearDown() override { QDir::setCurrent(previous); }
    void copyAsset(const char* name)
    {
        // The target is a relative name and so lands in the temporary folder, which SetUp has made
        // the current directory.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KORVEL_ASSET_DIR "/") + QString::fromLatin1(name), name));
    }
    std::string constructionError()
    {
        // Builds a window just to see whether it throws. Exceptions of other types pass through
        // and fail the test.
        try {
            MyForm window;
        } catch (const AssetLoadError& error) {
            return error.what();
        }
        // Empty when the window could be built, so a caller that searches for part of a message
        // fails.
        return {};
    }

    QTemporaryDir folder;
    QString previous;
};

TEST_F(PictureFolder, AFifoIsNoPictureAndNeverBlocksTheStart)
{
    // A good icon, so that the picture under test is the one thing that can stop the window.
    copyAsset("cadelle.ico");
    // Nobody opens the other end of this FIFO, and a plain open for reading waits for a writer.
    ASSERT_EQ(::mkfifo("logo.png", 0600), 0);
    const std::string error = constructionError();  // a blocking open would hang here for good
    EXPECT_NE(error.find("\"logo.png\""), std::string::npos) << error;
    EXPECT_NE(error.find(folder.path().toStdString() + " (not a regular file)"), std::string::npos) << error;
}

TEST_F(PictureFolder, AMissingPictureErrorNamesEveryPlaceLookedIn)
{
    const std::string error = constructionError();
    // The installed data folder is found relative to the program: /a/bin gives
    // /a/share/korvel-updater. cleanPath resolves the "..", as the message shows the path in that
    // form.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/korvel-updater");
    EXPECT_NE(error.find("\"cadelle.ico\""), std::string::npos) << error;
    EXPECT_NE(error.find(folder.path().toStdString() + " (not found)"), std::string::npos) << error;
    // The test expects no icon in the installed place either; with one there, the window could
    // load it and this error would not arise.
    EXPECT_NE(error.find(installed.toStdString() + " (not found)"), std::string::npos) << error;
}

// An icon file whose directory lists 65,535 images: 16 small ones of sizes
// 1 to 16, then one of size 17 over and over.
QByteArray iconWithManyImages()
{
    std::vector<QByteArray> pngs;
    // Seventeen square images, where the one at index n has sides of n + 1 pixels.
    for (int side = 1; side <= 17; ++side) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        pngs.push_back(buffer.data());
    }
    // The largest number the 16-bit count in the header can hold.
    constexpr int Entries = 65535;
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    // Icon files store the low byte first, while QDataStream writes the high byte first unless
    // told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(Entries);
    std::vector<quint32> offsets;
    // Image data begins after the 6-byte header and 16 bytes for each entry: 6 + 16 * 65,535 =
    // 1,048,566.
    quint32 offset = 6 + 16 * Entries;
    for (const QByteArray& png : pngs) {
        offsets.push_back(offset);
        offset += static_cast<quint32>(png.size());
    }
    for (int i = 0; i < Entries; ++i) {
        // Entries 0 to 15 pick the images of sides 1 to 16; from entry 16 on the index stays at
        // 16, the image of side 17. Those entries share one copy of the data, so the file stays
        // near 1 MiB.
        const std::size_t which = std::min<std::size_t>(static_cast<std::size_t>(i), pngs.size() - 1);
        const auto side = static_cast<quint8>(which + 1);
        // One entry of 16 bytes: four single bytes, two 16-bit numbers, then the length and offset
        // of the image. Another total would shift the offsets worked out above.
        out << side << side << quint8(0) << quint8(0) << quint16(1) << quint16(32) << quint32(pngs[which].size())
            << offsets[which];
    }
    for (const QByteArray& png : pngs) {
        // Written in the same order in which the offsets were added up, and raw, because a
        // QByteArray streamed with << would get a length in front.
        out.writeRawData(png.constData(), static_cast<int>(png.size()));
    }
    return file;
}

TEST_F(PictureFolder, OnlyTheFirstImagesOfAHugeIconAreDecoded)
{
    copyAsset("logo.png");
    QFile icon(QStringLiteral("cadelle.ico"));
    ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
    icon.write(iconWithManyImages());
    // Closing writes out what is still buffered, so the window reads a complete file.
    icon.close();
    MyForm window;
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    // The first 16 images differ in size, so 16 sizes mean 16 images. One more decoded image would
    // add a size of 17.
    EXPECT_EQ(sizes.size(), 16);
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_FALSE(sizes.contains(QSize(17, 17))) << "decoding stops after the first 16";
}

}  // namespace
