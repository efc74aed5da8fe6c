#pragma once

// Keeps a huge paste from freezing an entry box. The toolkit's line box
// shapes its whole text on every paint (QLineEdit::paintEvent measures
// text() for its height, whatever the echo mode) and lays it out again on
// every change: about half a second per MiB each time, and the cursor blinks
// twice a second. So a change that would take a box beyond DisplayBound
// characters is refused, as a whole and never cut, and the box says so
// through inputRejected. The box asks its validator after each change and
// before it lays the new text out, whatever the change came from (typing,
// paste, drop, input method).

#include <QLineEdit>
#include <QValidator>

class LongTextGuard : public QValidator {
public:
    // Far beyond any network name (32 bytes) or passphrase (63 characters),
    // and still quick to draw (a few ms).
    static constexpr qsizetype DisplayBound = 65536;

    explicit LongTextGuard(QLineEdit* box);

    State validate(QString& input, int& pos) const override;
};
