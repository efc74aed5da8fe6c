#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/myform.h"

// Stands in for the desktop's browser: records every address handed over.
class BrowserRecorder : public QObject {
    Q_OBJECT
public:
    BrowserRecorder()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~BrowserRecorder() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    std::vector<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

// A working directory that holds the two pictures, as the program expects.
class AssetFolder {
public:
    AssetFolder() : previous_(QDir::currentPath())
    {
        for (const char* name : {"cadelle.ico", "logo.png"}) {
            QFile::copy(QStringLiteral(KORVEL_ASSET_DIR "/") + QString::fromLatin1(name), folder_.filePath(name));
        }
        QDir::setCurrent(folder_.path());
    }
    ~AssetFolder() { QDir::setCurrent(previous_); }
    AssetFolder(const AssetFolder&) = delete;
    AssetFolder& operator=(const AssetFolder&) = delete;

    QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    QString previous_;
};

// Answers the next modal message box once it is up: `inspect` sees it, then
// `answer` is clicked.
inline void answerNextMessageBox(QMessageBox::StandardButton answer, std::function<void(QMessageBox&)> inspect = {})
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, answer, inspect]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        if (inspect) {
            inspect(*box);
        }
        box->button(answer)->click();
    });
    poll->start(10);
}

// Types `text` into `widget` as key presses, one per character (QTest's own
// keyClicks knows only ASCII).
inline void typeInto(QWidget* widget, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        i += length - 1;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

template <typename Control>
Control* control(const QWidget& window, const char* name)
{
    auto* found = window.findChild<Control*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}
