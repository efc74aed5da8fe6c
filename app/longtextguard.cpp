#include "app/longtextguard.h"

#include <utility>

LongTextGuard::LongTextGuard(QLineEdit* box, std::function<void()> hidden)
    : QValidator(box), box_(box), shownMode_(box->echoMode()), hidden_(std::move(hidden))
{
    box->setValidator(this);
}

QValidator::State LongTextGuard::validate(QString& input, int&) const
{
    const bool hide = input.size() > DisplayBound;
    const bool hidden = box_->echoMode() == QLineEdit::NoEcho;
    if (hide != hidden) {
        box_->setEchoMode(hide ? QLineEdit::NoEcho : shownMode_);
        if (hide) {
            hidden_();
        }
    }
    return Acceptable;  // every text is taken as it is
}
