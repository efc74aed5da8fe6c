#pragma once

// Keeps a huge paste from freezing an entry box. The box lays out and
// shapes its whole displayed text on every change and every paint (about
// half a second per MiB, each time), so beyond a length no one reads the
// box stops drawing its text, keeping every character of it. The switch
// is made from the box's validator, which the box consults after each
// change and before it lays the new text out, whatever the change came
// from (typing, paste, drop, input method).

#include <QLineEdit>
#include <QValidator>

#include <functional>

class LongTextGuard : public QValidator {
public:
    // Longer texts are kept but not drawn: still quick to lay out (a few ms).
    static constexpr qsizetype DisplayBound = 65536;

    // `hidden` is told, from inside the box's change, each time the box
    // starts hiding its text.
    LongTextGuard(QLineEdit* box, std::function<void()> hidden);

    State validate(QString& input, int& pos) const override;

private:
    QLineEdit* box_;
    QLineEdit::EchoMode shownMode_;
    std::function<void()> hidden_;
};
