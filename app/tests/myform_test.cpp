#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <QStyle>
#include <QStyleOptionButton>

#include "app/dialogfont.h"
#include "app/tests/windowfixture.h"

namespace {

struct ControlLayout {
    const char* name;
    const char* text;  // nullptr: an entry box, empty at start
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

QString textOf(const QWidget* widget)
{
    if (auto* button = qobject_cast<const QPushButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->text();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return plain->toPlainText();
    if (auto* rich = qobject_cast<const QTextEdit*>(widget)) return rich->toPlainText();
    return QStringLiteral("<unknown kind>");
}

QRect scaled(QRect design, const QFont& font)
{
    const QFontMetrics metrics(font);
    const double x = metrics.averageCharWidth() / 8.0;
    const double y = metrics.height() / 16.0;
    return {qRound(design.x() * x), qRound(design.y() * y), qRound(design.width() * x), qRound(design.height() * y)};
}

class Window : public testing::Test {
protected:
    AssetFolder assets;
};

class WindowAtFontSize : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        saved = QApplication::font();
        QFont font = saved;
        font.setPixelSize(GetParam());
        QApplication::setFont(font);
    }
    void TearDown() override { QApplication::setFont(saved); }

    AssetFolder assets;
    QFont saved;
};

TEST_P(WindowAtFontSize, EveryControlSitsAtItsPlaceScaledByTheWindowFont)
{
    MyForm window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Korvel Updater"));
    EXPECT_EQ(window.objectName(), QStringLiteral("MyForm"));
    EXPECT_EQ(window.size(), scaled({0, 0, 1076, 544}, window.font()).size());
    EXPECT_EQ(window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 12);

    for (const ControlLayout& row : Controls) {
        const QWidget* widget = control<QWidget>(window, row.name);
        ASSERT_NE(widget, nullptr);
        const QRect expected = scaled(row.design, window.font());
        EXPECT_EQ(widget->pos(), expected.topLeft()) << row.name;
        if (qobject_cast<const QLabel*>(widget) != nullptr) {
            EXPECT_EQ(widget->size(), widget->sizeHint()) << row.name << " sizes itself to its text";
        } else {
            EXPECT_EQ(widget->size(), expected.size()) << row.name;
        }
        EXPECT_EQ(textOf(widget), row.text ? QString::fromUtf8(row.text) : QString()) << row.name;
        EXPECT_EQ(widget->toolTip(), QString::fromUtf8(row.tooltip)) << row.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, WindowAtFontSize, testing::Values(12, 16, 22));

TEST(WindowAtDialogFont, EveryCaptionFitsItsControlAndNoLabelRunsIntoItsBox)
{
    AssetFolder assets;
    const QFont saved = QApplication::font();
    QApplication::setFont(defaultDialogFont());
    MyForm window;
    for (const char* name : {"button4", "button6", "aboutButton", "helpButton", "button3"}) {
        const auto* button = control<QPushButton>(window, name);
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), contents.width()) << name;
    }
    for (const auto& [label, box] : {std::pair{"label1", "networkID"}, std::pair{"label2", "password"}}) {
        EXPECT_LE(control<QWidget>(window, label)->geometry().right(), control<QWidget>(window, box)->x()) << label;
    }
    QApplication::setFont(saved);
}

TEST_F(Window, StepHeadingsUseTheirOwnTwelvePointFontWhateverTheWindowFont)
{
    MyForm window;
    for (const char* name : {"label4", "label5"}) {
        const QFont font = control<QLabel>(window, name)->font();
        EXPECT_EQ(font.pointSizeF(), 12.0) << name;
        EXPECT_FALSE(font.bold() || font.italic()) << name;
    }
    for (const char* name : {"label1", "label2", "button4", "networkID"}) {
        EXPECT_EQ(control<QWidget>(window, name)->font(), window.font()) << name;
    }
}

TEST_F(Window, StepButtonsUseTheLightestShadeAndTheSelectionColour)
{
    MyForm window;
    const QPalette standard = window.palette();
    for (const char* name : {"button4", "button6"}) {
        const QPalette palette = control<QPushButton>(window, name)->palette();
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::Button), standard.color(QPalette::Light)) << name;
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::ButtonText), standard.color(QPalette::Highlight)) << name;
    }
    const QPalette themed = control<QPushButton>(window, "aboutButton")->palette();
    EXPECT_EQ(themed.color(QPalette::Button), standard.color(QPalette::Button));
}

TEST_F(Window, LoadsItsIconAndStartsWithRunDisabled)
{
    MyForm window;
    const QIcon icon = window.windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 32, 48, 256}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    }
    EXPECT_FALSE(control<QPushButton>(window, "button6")->isEnabled());
}

TEST_F(Window, BackgroundIsDrawnOnceAtTheTopLeftAtItsOwnSize)
{
    const QImage picture(QStringLiteral("logo.png"));
    ASSERT_FALSE(picture.isNull());
    MyForm window;
    window.resize(picture.width() + 200, picture.height() + 100);
    const QImage shown = window.grab().toImage();

    // A corner far from any control shows the picture unchanged...
    for (const QPoint point : {QPoint(5, 5), QPoint(60, picture.height() - 20)}) {
        EXPECT_EQ(shown.pixelColor(point), picture.pixelColor(point)) << point.x() << "," << point.y();
    }
    // ...and beyond the picture the window's own colour shows, not a tile.
    const QColor windowColour = window.palette().color(QPalette::Window);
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
    window.resize(window.width() * 2, window.height() * 2);
    QApplication::processEvents();
    for (std::size_t i = 0; i < Controls.size(); ++i) {
        EXPECT_EQ(control<QWidget>(window, Controls[i].name)->geometry(), before[i]) << Controls[i].name;
    }
}

class ShownWindow : public Window {
protected:
    void SetUp() override
    {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QString focused() const
    {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("<none>");
    }
    std::vector<QString> tabCycle(int presses)
    {
        std::vector<QString> visited;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.push_back(focused());
        }
        return visited;
    }

    MyForm window;
};

TEST_F(ShownWindow, AboutHoldsTheFocusAndTabFollowsTheTabIndexes)
{
    EXPECT_EQ(focused(), QStringLiteral("aboutButton"));
    const std::vector<QString> expected{"helpButton", "button3",    "button4",    "password",
                                        "networkID",  "RunTextBox", "aboutButton"};
    EXPECT_EQ(tabCycle(7), expected);
}

TEST_F(ShownWindow, KeyboardAloneReachesBothEntryBoxesThroughTheirLabels)
{
    EXPECT_EQ(control<QLabel>(window, "label1")->buddy(), control<QWidget>(window, "networkID"));
    EXPECT_EQ(control<QLabel>(window, "label2")->buddy(), control<QWidget>(window, "password"));
    EXPECT_EQ(control<QWidget>(window, "networkID")->accessibleName(), QStringLiteral("Network Name"));
    EXPECT_EQ(control<QWidget>(window, "password")->accessibleName(), QStringLiteral("Password"));
}

TEST_F(ShownWindow, PasswordIsMaskedAndTheNetworkNameIsShownInClear)
{
    auto* password = control<QLineEdit>(window, "password");
    auto* networkID = control<QPlainTextEdit>(window, "networkID");
    QTest::keyClicks(password, QStringLiteral("s3cret"));
    QTest::keyClicks(networkID, QStringLiteral("HomeNet"));
    EXPECT_EQ(password->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(password->displayText().contains(QStringLiteral("s3cret")));
    EXPECT_EQ(networkID->toPlainText(), QStringLiteral("HomeNet"));
}

TEST_F(ShownWindow, EnterStartsANewLineInTheNameBoxAndAddsNothingToThePassword)
{
    auto* password = control<QLineEdit>(window, "password");
    auto* networkID = control<QPlainTextEdit>(window, "networkID");
    auto* log = control<QTextEdit>(window, "RunTextBox");
    QTest::keyClicks(networkID, QStringLiteral("Home"));
    QTest::keyClick(networkID, Qt::Key_Return);
    QTest::keyClicks(networkID, QStringLiteral("Net"));
    QTest::keyClicks(password, QStringLiteral("pw"));
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(networkID->toPlainText(), QStringLiteral("Home\nNet"));
    EXPECT_EQ(password->text(), QStringLiteral("pw"));
    EXPECT_TRUE(log->toPlainText().isEmpty()) << "nothing was clicked";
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
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    answerNextMessageBox(QMessageBox::Ok, [&](QMessageBox& box) {
        text = box.text();
        title = box.windowTitle();
        icon = box.icon();
        buttons = box.standardButtons();
    });
    QTest::mouseClick(control<QPushButton>(window, "aboutButton"), Qt::LeftButton);
    EXPECT_EQ(text, QStringLiteral("Korvel Update Application, Version v1.26"));
    EXPECT_EQ(title, QStringLiteral("About"));
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(ShownWindow, ExitAnsweredNoChangesNothing)
{
    QTest::keyClicks(control<QPlainTextEdit>(window, "networkID"), QStringLiteral("HomeNet"));
    QTest::keyClicks(control<QLineEdit>(window, "password"), QStringLiteral("pw"));
    QTest::keyClicks(control<QTextEdit>(window, "RunTextBox"), QStringLiteral("typed"));
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons;
    QAbstractButton* defaultButton = nullptr;
    QAbstractButton* yes = nullptr;
    answerNextMessageBox(QMessageBox::No, [&](QMessageBox& box) {
        text = box.text();
        title = box.windowTitle();
        icon = box.icon();
        buttons = box.standardButtons();
        defaultButton = box.defaultButton();
        yes = box.button(QMessageBox::Yes);
    });
    QTest::mouseClick(control<QPushButton>(window, "button3"), Qt::LeftButton);

    EXPECT_EQ(text, QStringLiteral("Are you sure you wish to quit?"));
    EXPECT_EQ(title, QStringLiteral("Exit Application"));
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(defaultButton, yes);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(control<QPlainTextEdit>(window, "networkID")->toPlainText(), QStringLiteral("HomeNet"));
    EXPECT_EQ(control<QLineEdit>(window, "password")->text(), QStringLiteral("pw"));
    EXPECT_EQ(control<QTextEdit>(window, "RunTextBox")->toPlainText(), QStringLiteral("typed"));
    EXPECT_FALSE(control<QPushButton>(window, "button6")->isEnabled());
}

TEST_F(ShownWindow, ExitAnsweredYesEndsTheMessageLoop)
{
    answerNextMessageBox(QMessageBox::Yes);
    QTimer::singleShot(0, control<QPushButton>(window, "button3"), &QPushButton::click);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ShownWindow, CloseBoxEndsTheMessageLoopWithoutAQuestion)
{
    QTimer::singleShot(0, &window, &QWidget::close);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ShownWindow, HelpHandsTheSupportPageToTheBrowser)
{
    BrowserRecorder browser;
    QTest::mouseClick(control<QPushButton>(window, "helpButton"), Qt::LeftButton);
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0].scheme(), QStringLiteral("https"));
    EXPECT_TRUE(browser.opened[0].isValid());
}

TEST_F(ShownWindow, RunIsDisabledAndAClickOnItDoesNothing)
{
    BrowserRecorder browser;
    QTest::mouseClick(control<QPushButton>(window, "button6"), Qt::LeftButton);
    EXPECT_TRUE(browser.opened.empty());
    EXPECT_TRUE(control<QTextEdit>(window, "RunTextBox")->toPlainText().isEmpty());
}

}  // namespace
