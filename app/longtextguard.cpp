/*
 * Attaches itself to its parent box, then accepts 65536 characters and refuses 65537.
 */
#include "app/longtextguard.h"

LongTextGuard::LongTextGuard(QLineEdit* box) : QValidator(box)
{
    box->setValidator(this);
}

QValidator::State LongTextGuard::validate(QString& input, int&) const
{
    return input.size() > DisplayBound ? Invalid : Acceptable;
}
