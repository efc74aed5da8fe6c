#include "app/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

#include "app/myform.h"

namespace {

QAccessibleInterface* programRoles(const QString&, QObject* object)
{
    if (auto* announcer = dynamic_cast<OutcomeAnnouncer*>(object)) {
        return new QAccessibleWidget(announcer, QAccessible::Notification);
    }
    // A plain top-level QWidget would be reported as a filler; the main
    // window is the program's frame.
    if (auto* window = dynamic_cast<MyForm*>(object)) {
        return new QAccessibleWidget(window, QAccessible::Window);
    }
    return nullptr;
}

}  // namespace

OutcomeAnnouncer::OutcomeAnnouncer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("outcomeAnnouncer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    hide();
}

void OutcomeAnnouncer::announce(const QString& outcome)
{
    // The new name goes out first, while the announcer still shows from the
    // last time, so that screen readers (which keep the names they have
    // seen) know it when "showing" turns on again.
    setAccessibleName(outcome);
    hide();
    show();
}

void installAccessibleRoles()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(programRoles); });
}
