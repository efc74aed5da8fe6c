#include "app/myform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QUrl>

#include <algorithm>
#include <array>
#include <limits>

#include "app/accessibility.h"
#include "app/appconstants.h"
#include "app/backgroundupload.h"
#include "app/longtextguard.h"
#include "app/statuslog/contrast.h"
#include "app/statuslog/statuslog.h"
#include "devicelink/devicetarget.h"
#include "devicelink/formrequest.h"
#include "devicelink/uploadfailure.h"
#include "text/systemerror.h"
#include "text/textconv.h"

namespace {

// The layout is drawn for a font whose average character is 8 x 16; the
// window scales every place and size by the actual font's measures, and
// horizontally further where a caption would not fit otherwise.
constexpr double DesignCharWidth = 8.0;
constexpr double DesignCharHeight = 16.0;
constexpr QSize DesignClientSize(1076, 544);

struct DesignScale {
    double x;
    double y;

    static DesignScale of(const QFont& font)
    {
        const QFontMetrics metrics(font);
        return {metrics.averageCharWidth() / DesignCharWidth, metrics.height() / DesignCharHeight};
    }
    QSize size(QSize design) const { return {qRound(design.width() * x), qRound(design.height() * y)}; }
    QRect rect(QRect design) const
    {
        return {QPoint(qRound(design.x() * x), qRound(design.y() * y)), size(design.size())};
    }
};

// The first of the step headings' families that is installed: the face the
// layout was drawn with, else Liberation Sans, which shares its metrics, else
// the nearest. Picked here rather than by a font substitution, since for a
// family it does not have the toolkit first asks fontconfig for fallbacks
// and loads a font engine it then leaves unused.
QString stepHeadingFamily()
{
    const std::array<QString, 4> families{QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                          QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")};
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families) {
        if (installed.contains(family)) {
            return family;
        }
    }
    return families.front();
}

QFont stepHeadingFont()
{
    QFont font(stepHeadingFamily());
    font.setPointSizeF(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

struct Placement {
    QWidget* control;
    const char* name;
    QRect design;
};

// The horizontal scale at which `button`'s caption fits inside the style's
// content rectangle of a button `designWidth` units wide, with a quarter of
// a character to spare on either side so that it does not touch the frame
// (as at the design measures, where the captions fit as drawn).
double scaleToFitCaption(const QPushButton* button, int designWidth)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.rect = QRect(0, 0, 1000, 100);
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int frame = option.rect.width() - contents.width();
    const QFontMetrics metrics = button->fontMetrics();
    const int caption = metrics.horizontalAdvance(button->text()) + metrics.averageCharWidth() / 2;
    return (caption + frame) / static_cast<double>(designWidth);
}

// The horizontal scale at which `label`, sized to its text from where it
// starts, ends half a character clear of `box`. One more pixel allows for
// rounding the two places apart.
double scaleToClearBox(const QLabel* label, int labelDesignX, int boxDesignX)
{
    const int gap = label->fontMetrics().averageCharWidth() / 2 + 1;
    return (label->sizeHint().width() + gap) / static_cast<double>(boxDesignX - labelDesignX);
}

QString withoutMnemonic(QString caption)
{
    return caption.remove(QLatin1Char('&'));
}

// More images than any size the window uses; an icon file may list up to
// 65,535, and each is decoded in full.
constexpr int MaxIconImages = 16;

// Where the pictures are looked for, in order: the working directory, then
// the data folder installed with the program.
QStringList pictureFolders()
{
    QStringList folders{QDir::currentPath()};
    const QString installed =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" KORVEL_DATA_DIR_FROM_PROGRAM));
    if (QDir(installed) != QDir(folders.front())) {
        folders.append(installed);
    }
    return folders;
}

// Only a regular file is opened: a FIFO or a device would block the start.
QString whyUnreadable(const QFileInfo& file)
{
    if (!file.exists()) {
        return QStringLiteral("not found");
    }
    if (!file.isFile()) {
        return QStringLiteral("not a regular file");
    }
    return {};
}

// Loads `fileName` with `load` from the first folder where that works;
// throws AssetLoadError naming every folder looked in and what failed there.
template <typename Picture>
Picture loadFromPictureFolders(const char* fileName, Picture (*load)(const QString& path, QString& error))
{
    QStringList attempts;
    for (const QString& folder : pictureFolders()) {
        const QFileInfo file(QDir(folder).filePath(QString::fromUtf8(fileName)));
        QString error = whyUnreadable(file);
        if (error.isEmpty()) {
            Picture picture = load(file.filePath(), error);
            if (error.isEmpty()) {
                return picture;
            }
        }
        attempts.append(QStringLiteral("%1 (%2)").arg(folder, error));
    }
    throw AssetLoadError(QStringLiteral("Korvel Updater: cannot load \"%1\"; looked in %2")
                             .arg(QString::fromUtf8(fileName), attempts.join(QStringLiteral(", ")))
                             .toStdString());
}

QIcon readIcon(const QString& path, QString& error)
{
    QImageReader reader(path);
    QIcon icon;
    int images = 0;
    do {
        const QImage image = reader.read();
        if (image.isNull()) {
            break;
        }
        icon.addPixmap(QPixmap::fromImage(image));
    } while (++images < MaxIconImages && reader.jumpToNextImage());
    if (icon.isNull()) {
        error = reader.errorString();
    }
    return icon;
}

QPixmap readPicture(const QString& path, QString& error)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        error = reader.errorString();
    }
    return QPixmap::fromImage(image);
}

}  // namespace

MyForm::MyForm()
{
    InitializeComponent();
    LocalInit();
    upload = std::make_unique<BackgroundUpload>(
        this, BackgroundUpload::Handlers{
                  [this](const std::u16string& text, COLORBOX color) { statusLine(text, color); },
                  [this](int error_code) { systemErrorLine(error_code); },
                  [this](bool failed, const UploadFailure& failure) { uploadFinished(failed, failure); },
              });
}

MyForm::~MyForm() = default;

void MyForm::InitializeComponent()
{
    aboutButton = new QPushButton(QStringLiteral("About"), this);
    helpButton = new QPushButton(QStringLiteral("Help"), this);
    button3 = new QPushButton(QStringLiteral("Exit Application"), this);
    button4 = new QPushButton(QStringLiteral("Enter Network Info"), this);
    password = new QLineEdit(this);
    networkID = new QLineEdit(this);
    label1 = new QLabel(QStringLiteral("&Network Name"), this);
    label2 = new QLabel(QStringLiteral("&Password"), this);
    label4 = new QLabel(QStringLiteral("Step 1: Enter Network Info"), this);
    label5 = new QLabel(QStringLiteral("Step 2: Run Updater"), this);
    button6 = new QPushButton(QStringLiteral("Run"), this);
    RunTextBox = new QTextEdit(this);
    outcomeAnnouncer = new OutcomeAnnouncer(this);
    installAccessibleRoles();

    password->setEchoMode(QLineEdit::Password);
    for (QLineEdit* box : {networkID, password}) {
        takeAnyLength(box);
    }
    RunTextBox->setTabChangesFocus(true);
    RunTextBox->setLineWrapMode(QTextEdit::WidgetWidth);
    label4->setFont(stepHeadingFont());
    label5->setFont(stepHeadingFont());
    label1->setBuddy(networkID);
    label2->setBuddy(password);
    networkID->setAccessibleName(withoutMnemonic(label1->text()));
    password->setAccessibleName(withoutMnemonic(label2->text()));
    RunTextBox->setAccessibleName(QStringLiteral("Status"));
    applyStepColours();

    placeControls();
    setTooltips();
    setTabOrder();
    connectHandlers();
    setShortcuts();

    setObjectName(QStringLiteral("MyForm"));
    setWindowTitle(QStringLiteral("Korvel Updater"));
    aboutButton->setFocus();
}

void MyForm::takeAnyLength(QLineEdit* box)
{
    // The toolkit's own limit (32,767) cuts a text silently; the guard's
    // refuses a change beyond it whole, and the log says so.
    box->setMaxLength(std::numeric_limits<int>::max());
    new LongTextGuard(box);
    connect(box, &QLineEdit::inputRejected, this, [this, box] {
        writeStatus(box->accessibleName() + QStringLiteral(": a text of more than %1 characters is not taken; the box "
                                                           "keeps what it held.")
                                                .arg(LongTextGuard::DisplayBound),
                    RED);
    });
}

void MyForm::placeControls()
{
    const std::array<Placement, 12> placements{{
        {label4, "label4", {268, 75, 239, 25}},
        {networkID, "networkID", {394, 131, 392, 28}},
        {button4, "button4", {885, 131, 122, 47}},
        {label1, "label1", {270, 142, 100, 17}},
        {password, "password", {394, 179, 392, 28}},
        {label2, "label2", {301, 190, 69, 17}},
        {button6, "button6", {885, 237, 122, 47}},
        {label5, "label5", {268, 248, 189, 25}},
        {RunTextBox, "RunTextBox", {394, 311, 392, 96}},
        {aboutButton, "aboutButton", {885, 311, 122, 34}},
        {helpButton, "helpButton", {885, 370, 122, 34}},
        {button3, "button3", {885, 426, 122, 34}},
    }};
    const auto designOf = [&placements](const QWidget* control) {
        return std::find_if(placements.begin(), placements.end(),
                            [control](const Placement& placement) { return placement.control == control; })
            ->design;
    };
    DesignScale scale = DesignScale::of(font());
    for (QPushButton* button : {button4, button6, aboutButton, helpButton, button3}) {
        scale.x = std::max(scale.x, scaleToFitCaption(button, designOf(button).width()));
    }
    for (const auto& [label, box] : {std::pair<QLabel*, QWidget*>{label1, networkID}, {label2, password}}) {
        scale.x = std::max(scale.x, scaleToClearBox(label, designOf(label).x(), designOf(box).x()));
    }
    for (const Placement& placement : placements) {
        placement.control->setObjectName(QString::fromLatin1(placement.name));
        placement.control->setGeometry(scale.rect(placement.design));
    }
    // Labels size themselves to their text, from the place they were given.
    for (QLabel* label : {label1, label2, label4, label5}) {
        label->resize(label->sizeHint());
    }
    resize(scale.size(DesignClientSize));
}

void MyForm::setTooltips()
{
    label4->setToolTip(QStringLiteral("Enter your local network information."));
    label5->setToolTip(QStringLiteral("This will open a browser window to run the firmware updater."));
    networkID->setToolTip(QStringLiteral("Enter your network SSID."));
    password->setToolTip(QStringLiteral("Enter your network password."));
}

void MyForm::setTabOrder()
{
    // About, Help, Exit, then the two boxes and their button in the order
    // they are filled in, Run (only while enabled), the status box.
    const std::array<QWidget*, 8> order{aboutButton, helpButton, button3, networkID,
                                        password,    button4,    button6, RunTextBox};
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
}

void MyForm::connectHandlers()
{
    connect(aboutButton, &QPushButton::clicked, this, &MyForm::button1_Click);
    connect(helpButton, &QPushButton::clicked, this, &MyForm::button2_Click);
    connect(button3, &QPushButton::clicked, this, &MyForm::button3_Click);
    connect(button4, &QPushButton::clicked, this, &MyForm::button4_Click);
    connect(button6, &QPushButton::clicked, this, &MyForm::button6_Click);
    // Enter moves on from the name to the password, and from there sends.
    connect(networkID, &QLineEdit::returnPressed, password, qOverload<>(&QWidget::setFocus));
    connect(password, &QLineEdit::returnPressed, button4, &QPushButton::click);
}

void MyForm::setShortcuts()
{
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &MyForm::button2_Click);
    auto* exit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(exit, &QShortcut::activated, this, &MyForm::button3_Click);
}

// The two step buttons: the lightest 3-D shade behind the selection colour,
// which is darkened (light palettes) or lightened (dark ones) as far as it
// takes to read on that shade.
void MyForm::applyStepColours()
{
    const QColor background = palette().color(QPalette::Light);
    const QColor text = readableOn(palette().color(QPalette::Highlight), background);
    for (QPushButton* button : {button4, button6}) {
        QPalette colours = button->palette();
        colours.setColor(QPalette::Button, background);
        colours.setColor(QPalette::Active, QPalette::ButtonText, text);
        colours.setColor(QPalette::Inactive, QPalette::ButtonText, text);
        button->setPalette(colours);
    }
}

void MyForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (outcomeAnnouncer == nullptr) {
        return;  // the controls are still being made
    }
    switch (event->type()) {
    case QEvent::FontChange: placeControls(); break;
    case QEvent::PaletteChange: applyStepColours(); break;
    default: break;
    }
}

void MyForm::LocalInit()
{
    setWindowIcon(loadFromPictureFolders(IconFileName, &readIcon));
    backgroundPicture = loadFromPictureFolders(BackgroundFileName, &readPicture);
    button6->setEnabled(false);
}

void MyForm::paintEvent(QPaintEvent*)
{
    // Drawn once at its own size; the window colour shows beyond it.
    QPainter painter(this);
    painter.drawPixmap(0, 0, backgroundPicture);
}

void MyForm::closeEvent(QCloseEvent* event)
{
    upload->cancelAndWait();
    event->accept();
}

void MyForm::button1_Click()
{
    std::u16string version;
    str8_to_str16(version, git_version);
    QMessageBox about(QMessageBox::Information, QStringLiteral("About"),
                      QStringLiteral("Korvel Update Application, Version ") + QString::fromStdU16String(version),
                      QMessageBox::Ok, this);
    about.exec();
}

void MyForm::button2_Click()
{
    openInBrowser(HelpPageUrl);
}

void MyForm::openInBrowser(const char16_t* address)
{
    const QString text = QString::fromUtf16(address);
    if (!QDesktopServices::openUrl(QUrl(text))) {
        writeStatus(QStringLiteral("No web browser could be started: open %1 by hand.").arg(text), RED);
    }
}

void MyForm::button3_Click()
{
    QMessageBox question(QMessageBox::NoIcon, QStringLiteral("Exit Application"),
                         QStringLiteral("Are you sure you wish to quit?"), QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::Yes);
    if (question.exec() == QMessageBox::Yes) {
        QApplication::quit();
    }
}

void MyForm::button6_Click()
{
    openInBrowser(UpdaterPageUrl);
}

void MyForm::button4_Click()
{
    if (upload->running()) {
        return;  // one upload at a time; the button is disabled meanwhile
    }
    std::string ssidBytes;
    std::string passwordBytes;
    str16_to_str8(networkID->text().toStdU16String(), ssidBytes);
    str16_to_str8(password->text().toStdU16String(), passwordBytes);
    run_winsock(std::move(ssidBytes), std::move(passwordBytes));
}

void MyForm::run_winsock(std::string ssid, std::string passphrase)
{
    error_occurred = false;
    writeStatus(QStringLiteral("Sending network login to Korvel ..."), BLUE);
    std::vector<FormField> fields{{"ssid", std::move(ssid)}, {"password", std::move(passphrase)}};
    button4->setEnabled(false);
    setCursor(Qt::BusyCursor);
    upload->start(std::move(fields));
}

void MyForm::uploadFinished(bool failed, const UploadFailure& failure)
{
    error_occurred = failed;
    if (failed) {
        writeStatus(QStringLiteral("Error sending LOGIN data to Korvel!!"), RED);
        writeStatus(QStringLiteral("Verify network connection and try again."), BLUE);
        const QString failureLine = QStringLiteral("Error uploading data ...") + QString::number(324);
        const QString cause = QString::fromStdU16String(failureCauseLine(failure));
        writeStatus(failureLine, RED, true);
        writeStatus(cause, RED);
        if (const std::u16string advice = failureAdvice(failure); !advice.empty()) {
            writeStatus(QString::fromStdU16String(advice), BLUE);
        }
        outcomeAnnouncer->announce(failureLine + QStringLiteral(" ") + cause);
    } else {
        writeStatus(QStringLiteral("Successful upload...run update now!!"), GREEN);
        button6->setEnabled(true);
        outcomeAnnouncer->announce(QStringLiteral("Successful upload...run update now!!"));
    }
    unsetCursor();
    button4->setEnabled(true);
}

const char* MyForm::GetLastErrorAsString(int error_code, bool send_to_display)
{
    const char* text = fetchSystemErrorText(error_code);
    const std::u16string line = systemErrorStatusLine(error_code, text);
    if (send_to_display && !line.empty()) {
        writeStatus(QString::fromStdU16String(line), RED);
    }
    return text;
}

void MyForm::writeStatus(const QString& line, COLORBOX color, bool clear)
{
    string_to_textbox(line, RunTextBox, color, clear);
}

void MyForm::statusLine(std::u16string_view text, COLORBOX color)
{
    writeStatus(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())), color);
}

void MyForm::systemErrorLine(int error_code)
{
    GetLastErrorAsString(error_code, true);
}
