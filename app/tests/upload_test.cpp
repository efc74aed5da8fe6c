// The whole upload through the real window, against stand-in devices at the
// device's own address. Runs only inside a private network namespace that
// has 192.168.4.1 on loopback (scripts/in-private-netns.sh sets one up).

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/tests/windowfixture.h"
#include "devicelink/devicetarget.h"
#include "devicelink/formrequest.h"
#include "tests/qtmain/stdoutcapture.h"
#include "tests/support/netnamespace.h"
#include "tests/support/rawdevices.h"
#include "text/textconv.h"

namespace {

// Binding sends nothing: it only succeeds where the address is our own.
bool deviceAddressIsLocal()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, std::string(DeviceAddress).c_str(), &address.sin_addr);
    const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return bound;
}

struct LogLine {
    QString text;
    QColor colour;
    bool operator==(const LogLine&) const = default;
};

void PrintTo(const LogLine& line, std::ostream* out)
{
    *out << '"' << line.text.toStdString() << "\" in " << line.colour.name().toStdString();
}

const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);
const QColor Black(0, 0, 0);
const QColor Green(0, 128, 0);

// The seven lines of a successful upload.
const std::vector<LogLine> SuccessTrace{
    {"Sending network login to Korvel ...", Blue},   {"Initializing connection to Korvel!!", Blue},
    {"Validating connection to Korvel?", Blue},      {"Connecting to Korvel!!", Blue},
    {"Sending network info to Korvel!!", Blue},      {"Closing connection to Korvel!!", Blue},
    {"Successful upload...run update now!!", Green},
};

std::string bytesOf(const std::vector<LogLine>& lines)
{
    std::string text;
    for (const LogLine& line : lines) {
        text += line.text.toStdString() + "\n";
    }
    return text;
}

class UploadThroughTheWindow : public testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::inPrivateNetworkNamespace()) {
            GTEST_SKIP() << "needs a private network namespace; run the suite through scripts/test.sh";
        }
        if (!deviceAddressIsLocal()) {
            GTEST_SKIP() << DeviceAddress << " is not on loopback in this namespace";
        }
        window.show();
    }

    void type(const QString& ssid, const QString& pass)
    {
        auto* name = control<QPlainTextEdit>(window, "networkID");
        auto* secret = control<QLineEdit>(window, "password");
        name->clear();
        secret->clear();
        typeInto(name, ssid);
        typeInto(secret, pass);
    }

    void clickEnterNetworkInfo() { QTest::mouseClick(control<QPushButton>(window, "button4"), Qt::LeftButton); }
    bool runEnabled() { return control<QPushButton>(window, "button6")->isEnabled(); }

    // Each line of the status box with the colour of its first character.
    std::vector<LogLine> logLines()
    {
        std::vector<LogLine> lines;
        const QTextDocument* document = control<QTextEdit>(window, "RunTextBox")->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            if (block.text().isEmpty() && !block.next().isValid()) {
                break;  // the empty block behind the last line feed
            }
            const QTextCursor cursor(block);
            QTextCursor first(cursor);
            first.movePosition(QTextCursor::NextCharacter);
            lines.push_back({block.text(), first.charFormat().foreground().color()});
        }
        return lines;
    }

    static std::string expectedRequest(const QString& ssid, const QString& pass)
    {
        std::string ssidBytes;
        std::string passwordBytes;
        str16_to_str8(ssid.toStdU16String(), ssidBytes);
        str16_to_str8(pass.toStdU16String(), passwordBytes);
        return buildPostRequest(std::string(DeviceAddress), std::string(UploadPath),
                                {{"ssid", ssidBytes}, {"password", passwordBytes}});
    }

    AssetFolder assets;
    MyForm window;
};

TEST_F(UploadThroughTheWindow, TypedFieldsReachTheDeviceAndRunOpensItsUpdatePage)
{
    testsupport::RecordingDevice::Options options;
    options.address = std::string(DeviceAddress);
    options.port = DevicePort;
    testsupport::RecordingDevice device(options);

    const QString ssid = QStringLiteral("Caf\u00E9 \\ Net&=+%~");
    const QString pass = QStringLiteral("p\u00E4ss w\u20AC rd\\&=+%#\"'");
    type(ssid, pass);
    StdoutCapture output;
    clickEnterNetworkInfo();

    ASSERT_TRUE(device.waitForConnections(1));
    const testsupport::RecordedConnection received = device.connections().at(0);
    EXPECT_EQ(received.bytes, expectedRequest(ssid, pass));
    EXPECT_TRUE(received.peerClosed);

    EXPECT_EQ(logLines(), SuccessTrace);
    EXPECT_EQ(output.text(), bytesOf(SuccessTrace));
    EXPECT_EQ(output.text().find("w\xE2\x82\xAC"), std::string::npos) << "the password never reaches stdout";
    EXPECT_TRUE(runEnabled());
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    control<QWidget>(window, "networkID")->setFocus();
    QTest::keyClick(control<QWidget>(window, "networkID"), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), control<QWidget>(window, "button6"))
        << "an enabled Run joins the tab cycle before the status box";

    BrowserRecorder browser;
    QTest::mouseClick(control<QPushButton>(window, "button6"), Qt::LeftButton);
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0], QUrl(QStringLiteral("http://192.168.4.1/update")));
}

TEST_F(UploadThroughTheWindow, WithNoDeviceTheLogKeepsOnlyTheFailureLine)
{
    StdoutCapture output;
    type(QStringLiteral("HomeNet"), QStringLiteral("hunter2"));
    clickEnterNetworkInfo();

    const std::vector<LogLine> trace{
        {"Sending network login to Korvel ...", Blue},
        {"Initializing connection to Korvel!!", Blue},
        {"Validating connection to Korvel?", Blue},
        {"Connecting to Korvel!!", Blue},
        {"Failed to connect to Korvel!!", Red},
        {"192.168.4.1", Black},
        {QString::fromLocal8Bit(std::strerror(ECONNREFUSED)), Red},
        {"Error sending LOGIN data to Korvel!!", Red},
        {"Verify network connection and try again.", Blue},
        {"Error uploading data ...324", Red},
    };
    EXPECT_EQ(output.text(), bytesOf(trace));
    EXPECT_EQ(logLines(), std::vector<LogLine>{trace.back()});
    EXPECT_EQ(output.text().find("hunter2"), std::string::npos);
    EXPECT_FALSE(runEnabled());
}

TEST_F(UploadThroughTheWindow, LogGrowsAcrossUploadsUntilAFailureAndRunStaysEnabled)
{
    {
        testsupport::RecordingDevice::Options options;
        options.address = std::string(DeviceAddress);
        options.port = DevicePort;
        testsupport::RecordingDevice device(options);

        type(QStringLiteral("LongNetworkName"), QStringLiteral("first"));
        clickEnterNetworkInfo();
        type(QStringLiteral("Short"), QString());
        clickEnterNetworkInfo();

        ASSERT_TRUE(device.waitForConnections(2));
        EXPECT_EQ(device.connections().at(1).bytes, expectedRequest(QStringLiteral("Short"), QString()))
            << "nothing of the first click's text remains";
        std::vector<LogLine> twice = SuccessTrace;
        twice.insert(twice.end(), SuccessTrace.begin(), SuccessTrace.end());
        EXPECT_EQ(logLines(), twice);
        EXPECT_TRUE(runEnabled());
    }

    clickEnterNetworkInfo();  // the device is gone now
    EXPECT_EQ(logLines(), (std::vector<LogLine>{{"Error uploading data ...324", Red}}));
    EXPECT_TRUE(runEnabled()) << "nothing disables Run again";
}

}  // namespace
