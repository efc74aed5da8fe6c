#pragma once

#include <QWidget>

// Tells assistive technology the outcome of an upload. It is never seen: it
// has no size and draws nothing. Its accessible role is a notification, and
// each announcement shows it afresh with the outcome as its name, which is the
// event screen readers speak without the focus moving (AT-SPI: a notification
// object whose "showing" state turns on).
class OutcomeAnnouncer : public QWidget {
public:
    explicit OutcomeAnnouncer(QWidget* parent);

    void announce(const QString& outcome);
};

// Gives the program's own widgets their accessible roles: the main window is
// a frame named by its title, the announcer a notification. Once per process.
void installAccessibleRoles();
