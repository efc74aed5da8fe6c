/*
 * Drives string_to_textbox against a real QTextEdit and reads back both the box's text and the
 * colour of its characters. Most tests write one or more lines, move the box's cursor where that
 * matters, then compare the whole text and look up single words by colour. The exact colours they
 * expect hold while the box's base colour is light, because a dark base makes colorOn choose other
 * shades. One test sets such a base itself, one compares the copy sent to standard output, and one
 * checks the contrast arithmetic without a box.
 */
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "app/statuslog/contrast.h"
#include "app/statuslog/statuslog.h"
#include "tests/qtmain/stdoutcapture.h"

namespace {

// GoogleTest builds the fixture anew for each test, so text, cursor, palette and colour in force
// do not carry over from one to the next.
class StatusLog : public testing::Test {
protected:
    // The colour of every character in [from, from + length).
    std::vector<QColor> coloursAt(int from, int length)
    {
        std::vector<QColor> colours;
        QTextCursor cursor(box.document());
        for (int position = from; position < from + length; ++position) {
            // Positions lie between characters: the colour of character 0 is read from position 1,
            // that of character 5 from position 6.
            cursor.setPosition(position + 1);  // charFormat() is the character before
            colours.push_back(cursor.charFormat().foreground().color());
        }
        return colours;
    }

    // True when every character of `text`, found in the box, has `colour`.
    bool shownIn(const QString& text, QColor colour)
    {
        // Finds the first occurrence, so a test must look for text that does not also appear
        // earlier in the box. A line break counts as one character here and in the document, which
        // lets the index serve as a cursor position.
        const int from = static_cast<int>(box.toPlainText().indexOf(text));
        // indexOf answers -1 for text that is absent; going on would compare the colours of other
        // characters.
        if (from < 0) {
            return false;
        }
        for (const QColor& seen : coloursAt(from, static_cast<int>(text.size()))) {
            if (seen != colour) {
                return false;
            }
        }
        return true;
    }

    QTextEdit box;
};

struct NamedColour {
    COLORBOX value;
    QColor rgb;
};

const QColor Red(255, 0, 0);

TEST_F(StatusLog, EachNamedColourColoursItsWholeLine)
{
    const std::vector<NamedColour> colours{
        {BLACK, QColor(0, 0, 0)}, {BLUE, QColor(0, 0, 255)}, {RED, Red}, {GREEN, QColor(0, 128, 0)}};
    for (const NamedColour& colour : colours) {
        string_to_textbox(QStringLiteral("line %1").arg(colour.value), &box, colour.value, false);
    }
    EXPECT_EQ(box.toPlainText(), QStringLiteral("line 0\nline 1\nline 2\nline 3\n"));
    for (const NamedColour& colour : colours) {
        EXPECT_TRUE(shownIn(QStringLiteral("line %1").arg(colour.value), colour.rgb)) << colour.value;
    }
}

TEST_F(StatusLog, OnADarkBoxEachNamedColourIsALighterShadeOfItsHueThatReads)
{
    QPalette dark = box.palette();
    // This base has a relative luminance of about 0.013, well under the 0.179 at which
    // isDarkBackground changes its answer.
    dark.setColor(QPalette::Base, QColor(27, 30, 32));
    box.setPalette(dark);
    const std::vector<NamedColour> colours{
        {BLACK, QColor(0, 0, 0)}, {BLUE, QColor(0, 0, 255)}, {RED, QColor(255, 0, 0)}, {GREEN, QColor(0, 128, 0)}};
    for (const NamedColour& colour : colours) {
        // Empties the box so that character 0 belongs to the colour under test.
        box.clear();
        string_to_textbox(QStringLiteral("line"), &box, colour.value, false);
        const QColor shown = coloursAt(0, 1).front();
        // Black and the light grey that replaces it have no hue; Qt reports -1 for both, so the
        // comparison holds for them too.
        EXPECT_EQ(shown.hslHue(), colour.rgb.hslHue()) << colour.value;
        EXPECT_GT(shown.lightness(), colour.rgb.lightness()) << colour.value;
        EXPECT_GE(contrastRatio(shown, dark.color(QPalette::Base)), ReadableContrast) << colour.value;
    }
}

TEST(Contrast, RatiosFollowWcag)
{
    EXPECT_DOUBLE_EQ(contrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(QColor(0, 128, 0), QColor(0, 128, 0)), 1.0);
    // Pure red has luminance 0.2126, which gives 1.05 / 0.2626, about 4.0. Blue has 0.0722 and
    // gives 1.05 / 0.1222, about 8.59.
    EXPECT_NEAR(contrastRatio(QColor(255, 0, 0), Qt::white), 4.0, 0.01);
    EXPECT_NEAR(contrastRatio(QColor(0, 0, 255), Qt::white), 8.59, 0.01);
    EXPECT_NEAR(contrastRatio(QColor(0, 128, 0), Qt::white), 5.14, 0.01);
    EXPECT_TRUE(isDarkBackground(QColor(27, 30, 32)));
    EXPECT_FALSE(isDarkBackground(Qt::white));
}

TEST_F(StatusLog, EveryLineGoesToStandardOutputUnchangedAndInOrder)
{
    StdoutCapture capture;
    // Format markers of printf and of brace style would be altered or misread if the line were
    // ever used as a format string.
    string_to_textbox(QStringLiteral("{0} 100% %s %n"), &box, BLUE, false);
    string_to_textbox(QString(), &box, RED, false);
    string_to_textbox(QStringLiteral("Caf\u00E9 last"), &box, GREEN, true);
    // A null string still yields its line end, hence the two line feeds in a row. The bytes C3 A9
    // are é in UTF-8, so the check needs a local 8-bit encoding of UTF-8.
    EXPECT_EQ(capture.text(), "{0} 100% %s %n\n\nCaf\xC3\xA9 last\n");
    EXPECT_EQ(box.toPlainText(), QStringLiteral("Caf\u00E9 last\n")) << "clear empties the box, not stdout";
}

TEST_F(StatusLog, EmptyLineAddsALineFeedInItsColour)
{
    string_to_textbox(QStringLiteral("first"), &box, BLUE, false);
    string_to_textbox(QString(), &box, RED, false);
    string_to_textbox(QStringLiteral("third"), &box, BLACK, false);
    EXPECT_EQ(box.toPlainText(), QStringLiteral("first\n\nthird\n"));
}

TEST_F(StatusLog, ClearLeavesTheNewLineAloneInItsColour)
{
    string_to_textbox(QStringLiteral("old one"), &box, BLUE, false);
    string_to_textbox(QStringLiteral("old two"), &box, GREEN, false);
    string_to_textbox(QStringLiteral("Error uploading data ...324"), &box, RED, true);
    EXPECT_EQ(box.toPlainText(), QStringLiteral("Error uploading data ...324\n"));
    EXPECT_TRUE(shownIn(QStringLiteral("Error uploading data ...324"), Red));
    EXPECT_EQ(box.lineWrapMode(), QTextEdit::WidgetWidth);
}

TEST_F(StatusLog, TextWithLineBreaksIsOneCallInOneColour)
{
    string_to_textbox(QStringLiteral("one\ntwo\nthree"), &box, GREEN, false);
    EXPECT_EQ(box.toPlainText(), QStringLiteral("one\ntwo\nthree\n"));
    // Three lines and the empty block that follows the last line end.
    EXPECT_EQ(box.document()->blockCount(), 4);
    for (const QString& part : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        EXPECT_TRUE(shownIn(part, QColor(0, 128, 0))) << part.toStdString();
    }
}

TEST_F(StatusLog, UnnamedColourValuesKeepTheColourInForce)
{
    // Values just above GREEN, below BLACK and far outside the enum. colorOn returns false for
    // them, so the new text keeps the green that the cursor's format took from the line before.
    for (const int unnamed : {4, -1, 1000}) {
        box.clear();
        string_to_textbox(QStringLiteral("green first"), &box, GREEN, false);
        string_to_textbox(QStringLiteral("then unnamed"), &box, static_cast<COLORBOX>(unnamed), false);
        EXPECT_EQ(box.toPlainText(), QStringLiteral("green first\nthen unnamed\n"));
        EXPECT_TRUE(shownIn(QStringLiteral("then unnamed"), QColor(0, 128, 0))) << unnamed;
    }
}

TEST_F(StatusLog, LineLandsAtTheUsersInsertionPoint)
{
    string_to_textbox(QStringLiteral("alpha"), &box, BLUE, false);
    string_to_textbox(QStringLiteral("omega"), &box, BLUE, false);
    QTextCursor cursor = box.textCursor();
    // Position 6, the start of "omega". The first insertion is 7 characters with its line end and
    // leaves the cursor at 13, which is why the next line follows it and not the end of the log.
    cursor.setPosition(static_cast<int>(QStringLiteral("alpha\n").size()));
    box.setTextCursor(cursor);

    string_to_textbox(QStringLiteral("middle"), &box, RED, false);
    string_to_textbox(QStringLiteral("after middle"), &box, BLACK, false);

    EXPECT_EQ(box.toPlainText(), QStringLiteral("alpha\nmiddle\nafter middle\nomega\n"));
    EXPECT_TRUE(shownIn(QStringLiteral("middle"), Red));
    EXPECT_TRUE(shownIn(QStringLiteral("omega"), QColor(0, 0, 255)));
}

TEST_F(StatusLog, LineReplacesTheUsersSelection)
{
    string_to_textbox(QStringLiteral("keep REPLACE keep"), &box, BLUE, false);
    QTextCursor cursor = box.textCursor();
    // "keep " fills positions 0 to 5 and "REPLACE" runs from 5 to 12. The line end inserted with
    // "new" splits the old line, so " keep" moves to a line of its own.
    cursor.setPosition(5);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    box.setTextCursor(cursor);

    string_to_textbox(QStringLiteral("new"), &box, GREEN, false);

    EXPECT_EQ(box.toPlainText(), QStringLiteral("keep new\n keep\n"));
    EXPECT_TRUE(shownIn(QStringLiteral("new"), QColor(0, 128, 0)));
    EXPECT_FALSE(box.textCursor().hasSelection());
}

TEST_F(StatusLog, TextTypedByTheUserStaysAndTheLogGoesOnAfterIt)
{
    string_to_textbox(QStringLiteral("first"), &box, BLUE, false);
    // textCursor() returns a copy, but the box's own cursor stood at the same place and is carried
    // along behind the inserted text, so the next line starts after "typed ".
    box.textCursor().insertText(QStringLiteral("typed "));
    string_to_textbox(QStringLiteral("second"), &box, BLUE, false);
    EXPECT_EQ(box.toPlainText(), QStringLiteral("first\ntyped second\n"));
}

}  // namespace
