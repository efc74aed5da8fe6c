/*
 * Builds the two reference windows: a bare widget that paints one picture, and a form of ordinary
 * controls laid over that same picture. The form derives from the picture widget, so both load and
 * paint the picture through the same code, and the form adds only controls and layouts. A name is
 * turned into a window by one factory, which hands the caller an unshown, parentless widget at the
 * requested size. Pictures are read while the widget is constructed, so a missing one surfaces as
 * an exception before anything is shown.
 */
#include "bench/peerwindows.h"

#include <QGridLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <stdexcept>
#include <string>

namespace bench {

namespace {

// Both names are relative, so the working directory must already hold the pictures when a window
// is constructed.
const QString IconFile = QStringLiteral("cadelle.ico");
const QString PictureFile = QStringLiteral("logo.png");

// Read afresh every time: QPixmap's own file loading would serve the repeated
// starts of one benchmark process from QPixmapCache.
QPixmap loadPicture()
{
    // A file that is missing or cannot be decoded yields a null image and then a null pixmap, so
    // the one check below covers both.
    const QPixmap picture = QPixmap::fromImage(QImageReader(PictureFile).read());
    if (picture.isNull()) {
        throw std::runtime_error("logo.png could not be loaded from the working directory");
    }
    return picture;
}

// A widget that paints a picture at its top left corner behind its children.
class PictureWidget : public QWidget {
public:
    // Decoding happens here, once per widget, so its cost counts towards construction and each
    // repaint only draws the finished pixmap.
    PictureWidget() : picture_(loadPicture()) {}

protected:
    // Qt paints a parent before its children, which is what puts the picture behind the controls
    // of a derived form. It is drawn at its own size, never scaled.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
};

QLabel* headingLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Changes the size alone on a copy of the label's font, so the family stays the one set for
    // the application.
    QFont font = label->font();
    font.setPointSizeF(12);
    label->setFont(font);
    return label;
}

// The form as Qt's own examples build one: controls in layouts, which place
// and size them from their size hints.
class OrdinaryForm final : public PictureWidget {
public:
    OrdinaryForm()
    {
        // Each control gets the form as its parent, which owns and deletes it; the raw pointers
        // serve only to set up the layouts.
        auto* stepOne = headingLabel(QStringLiteral("Step 1: Enter Network Info"), this);
        auto* nameLabel = new QLabel(QStringLiteral("Network Name"), this);
        auto* networkName = new QLineEdit(this);
        auto* passwordLabel = new QLabel(QStringLiteral("Password"), this);
        auto* password = new QLineEdit(this);
        auto* sendButton = new QPushButton(QStringLiteral("Enter Network Info"), this);
        auto* stepTwo = headingLabel(QStringLiteral("Step 2: Run Updater"), this);
        auto* runButton = new QPushButton(QStringLiteral("Run"), this);
        auto* status = new QTextEdit(this);
        auto* aboutButton = new QPushButton(QStringLiteral("About"), this);
        auto* helpButton = new QPushButton(QStringLiteral("Help"), this);
        auto* exitButton = new QPushButton(QStringLiteral("Exit Application"), this);

        password->setEchoMode(QLineEdit::Password);
        nameLabel->setBuddy(networkName);
        passwordLabel->setBuddy(password);
        runButton->setEnabled(false);
        stepOne->setToolTip(QStringLiteral("Enter your local network information."));
        stepTwo->setToolTip(QStringLiteral("This will open a browser window to run the firmware updater."));
        networkName->setToolTip(QStringLiteral("Enter your network SSID."));
        password->setToolTip(QStringLiteral("Enter your network password."));

        auto* buttons = new QVBoxLayout;
        buttons->addWidget(aboutButton);
        buttons->addWidget(helpButton);
        buttons->addWidget(exitButton);
        // The stretch takes the spare height, so the three buttons stay together at the top of
        // their column.
        buttons->addStretch();

        // The controls keep to the right of the picture's band, where the
        // window's begin.
        constexpr int BandMargin = 260;
        // With 260 on the left and 40 on the right, a form 800 wide leaves 500 for the grid's
        // columns.
        constexpr int Margin = 40;
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(BandMargin, Margin, Margin, Margin);
        grid->addWidget(stepOne, 0, 0, 1, 2);
        grid->addWidget(nameLabel, 1, 0, Qt::AlignRight);
        grid->addWidget(networkName, 1, 1);
        grid->addWidget(sendButton, 1, 2);
        grid->addWidget(passwordLabel, 2, 0, Qt::AlignRight);
        grid->addWidget(password, 2, 1);
        grid->addWidget(stepTwo, 3, 0, 1, 2);
        grid->addWidget(runButton, 3, 2);
        grid->addWidget(status, 4, 1);
        // The column was created without a parent; adding it here passes its ownership to the
        // grid.
        grid->addLayout(buttons, 4, 2);

        setWindowTitle(QStringLiteral("Korvel Updater"));
        setWindowIcon(QIcon(IconFile));
        aboutButton->setFocus();
    }
};

}  // namespace

std::unique_ptr<QWidget> makePictureWidget(QSize size)
{
    auto widget = std::make_unique<PictureWidget>();
    widget->resize(size);
    return widget;
}

std::unique_ptr<QWidget> makeOrdinaryForm(QSize size)
{
    auto form = std::make_unique<OrdinaryForm>();
    form->resize(size);
    return form;
}

std::unique_ptr<QWidget> makePeerWindow(std::string_view which, QSize size)
{
    if (which == "picture") {
        return makePictureWidget(size);
    }
    if (which == "form") {
        return makeOrdinaryForm(size);
    }
    // Names match exactly, so "Form" ends up here too.
    throw std::invalid_argument("unknown window: " + std::string(which));
}

}  // namespace bench
