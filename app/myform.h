#pragma once

#include <QPixmap>
#include <QWidget>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "devicelink/uploadfailure.h"
#include "text/colorbox.h"

class OutcomeAnnouncer;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class BackgroundUpload;

// A picture the window needs could be loaded from none of the places looked in.
class AssetLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one window of the program: two numbered steps (send the network info,
// run the device's updater), a status log, and About, Help and Exit.
// Every control's object name equals its field name.
class MyForm : public QWidget {
public:
    // Throws AssetLoadError when "cadelle.ico" or "logo.png" can be loaded
    // neither from the current working directory nor from the installed data
    // folder.
    MyForm();
    ~MyForm() override;

    // The settings that follow the layout: icon, background, "Run" disabled.
    void LocalInit();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Ends an upload under way at once: the program then ends without it.
    void closeEvent(QCloseEvent* event) override;
    // Lays the window out again for a new font, recolours for a new palette.
    void changeEvent(QEvent* event) override;

    // Failure flag of the last upload.
    bool error_occurred = false;

private:
    void InitializeComponent();
    void placeControls();
    void takeAnyLength(QLineEdit* box);
    void applyStepColours();
    void setTooltips();
    void setTabOrder();
    void connectHandlers();
    void setShortcuts();

    void button1_Click();  // About
    void button2_Click();  // Help
    void button3_Click();  // Exit
    void button4_Click();  // Enter Network Info
    void button6_Click();  // Run

    // Starts the upload on its own thread; uploadFinished ends it.
    void run_winsock(std::string ssid, std::string passphrase);
    void uploadFinished(bool failed, const UploadFailure& failure);
    void openInBrowser(const char16_t* address);
    const char* GetLastErrorAsString(int error_code, bool send_to_display);
    void writeStatus(const QString& line, COLORBOX color, bool clear = false);

    // The device link's narration, handed over from the upload's thread.
    void statusLine(std::u16string_view text, COLORBOX color);
    void systemErrorLine(int error_code);

    QPushButton* aboutButton;
    QPushButton* helpButton;
    QPushButton* button3;
    QPushButton* button4;
    QLineEdit* password;
    QLineEdit* networkID;
    QLabel* label1;
    QLabel* label2;
    QLabel* label4;
    QLabel* label5;
    QPushButton* button6;
    QTextEdit* RunTextBox;
    OutcomeAnnouncer* outcomeAnnouncer = nullptr;  // made last of the controls

    QPixmap backgroundPicture;
    std::unique_ptr<BackgroundUpload> upload;
};
