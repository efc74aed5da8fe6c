#include "app/myform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QUrl>

#include <algorithm>
#include <array>

#include "app/accessibility.h"
#include "app/appconstants.h"
#include "app/statuslog/contrast.h"
#include "app/statuslog/statuslog.h"
#include "devicelink/devicetarget.h"
#include "devicelink/postwebpage.h"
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

QFont stepHeadingFont()
{
    // Liberation Sans shares the metrics of the face the layout was drawn with.
    QFont::insertSubstitutions(
        QStringLiteral("Microsoft Sans Serif"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    QFont font(QStringLiteral("Microsoft Sans Serif"));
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

QString missingAssetMessage(const char* fileName, const QString& reason)
{
    return QStringLiteral("Korvel Updater: cannot load \"%1\" from the working directory %2: %3")
        .arg(QString::fromUtf8(fileName), QDir::currentPath(), reason);
}

QIcon loadIcon(const char* fileName)
{
    QImageReader reader(QString::fromUtf8(fileName));
    QIcon icon;
    do {
        const QImage image = reader.read();
        if (image.isNull()) {
            break;
        }
        icon.addPixmap(QPixmap::fromImage(image));
    } while (reader.jumpToNextImage());
    if (icon.isNull()) {
        throw AssetLoadError(missingAssetMessage(fileName, reader.errorString()).toStdString());
    }
    return icon;
}

QPixmap loadPicture(const char* fileName)
{
    QImageReader reader(QString::fromUtf8(fileName));
    const QImage image = reader.read();
    if (image.isNull()) {
        throw AssetLoadError(missingAssetMessage(fileName, reader.errorString()).toStdString());
    }
    return QPixmap::fromImage(image);
}

void openInBrowser(const char16_t* address)
{
    // Whether a browser takes it is the desktop's affair; nothing to report.
    QDesktopServices::openUrl(QUrl(QString::fromUtf16(address)));
}

}  // namespace

MyForm::MyForm()
{
    InitializeComponent();
    LocalInit();
}

void MyForm::InitializeComponent()
{
    aboutButton = new QPushButton(QStringLiteral("About"), this);
    helpButton = new QPushButton(QStringLiteral("Help"), this);
    button3 = new QPushButton(QStringLiteral("Exit Application"), this);
    button4 = new QPushButton(QStringLiteral("Enter Network Info"), this);
    password = new QLineEdit(this);
    networkID = new QPlainTextEdit(this);
    label1 = new QLabel(QStringLiteral("&Network Name"), this);
    label2 = new QLabel(QStringLiteral("&Password"), this);
    label4 = new QLabel(QStringLiteral("Step 1: Enter Network Info"), this);
    label5 = new QLabel(QStringLiteral("Step 2: Run Updater"), this);
    button6 = new QPushButton(QStringLiteral("Run"), this);
    RunTextBox = new QTextEdit(this);
    outcomeAnnouncer = new OutcomeAnnouncer(this);
    installAccessibleRoles();

    password->setEchoMode(QLineEdit::Password);
    networkID->setTabChangesFocus(true);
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
    // Ascending tab index: About, Help, Exit, Enter Network Info, password,
    // network name, Run (only while enabled), status box.
    const std::array<QWidget*, 8> order{aboutButton, helpButton, button3, button4,
                                        password,    networkID,  button6, RunTextBox};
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
    setWindowIcon(loadIcon(IconFileName));
    backgroundPicture = loadPicture(BackgroundFileName);
    button6->setEnabled(false);
}

void MyForm::paintEvent(QPaintEvent*)
{
    // Drawn once at its own size; the window colour shows beyond it.
    QPainter painter(this);
    painter.drawPixmap(0, 0, backgroundPicture);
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
    std::string ssidBytes;
    std::string passwordBytes;
    str16_to_str8(networkID->toPlainText().toStdU16String(), ssidBytes);
    str16_to_str8(password->text().toStdU16String(), passwordBytes);
    if (run_winsock(std::move(ssidBytes), std::move(passwordBytes))) {
        const QString failureLine = QStringLiteral("Error uploading data ...") + QString::number(324);
        writeStatus(failureLine, RED, true);
        outcomeAnnouncer->announce(failureLine + QStringLiteral(" ") +
                                   QString::fromStdU16String(failureCauseLine(lastFailure)));
    } else {
        button6->setEnabled(true);
        outcomeAnnouncer->announce(QStringLiteral("Successful upload...run update now!!"));
    }
}

bool MyForm::run_winsock(std::string ssid, std::string passphrase)
{
    error_occurred = false;
    writeStatus(QStringLiteral("Sending network login to Korvel ..."), BLUE);
    std::vector<FormField> fields{{"ssid", std::move(ssid)}, {"password", std::move(passphrase)}};
    lastFailure = {};
    error_occurred = postWebPage(std::string(DeviceAddress), DevicePort, std::string(UploadPath), std::move(fields),
                                 *this, UploadOptions{}, lastFailure);
    if (error_occurred) {
        writeStatus(QStringLiteral("Error sending LOGIN data to Korvel!!"), RED);
        writeStatus(QStringLiteral("Verify network connection and try again."), BLUE);
    } else {
        writeStatus(QStringLiteral("Successful upload...run update now!!"), GREEN);
    }
    return error_occurred;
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
