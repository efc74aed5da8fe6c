#pragma once

#include <QPixmap>
#include <QWidget>

#include <stdexcept>
#include <string>

#include "devicelink/statussink.h"
#include "devicelink/uploadfailure.h"
#include "text/colorbox.h"

class OutcomeAnnouncer;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

// A picture the window needs could not be loaded from the working directory.
class AssetLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one window of the program: two numbered steps (send the network info,
// run the device's updater), a status log, and About, Help and Exit.
// Every control's object name equals its field name.
class MyForm : public QWidget, private StatusSink {
public:
    // Throws AssetLoadError when "cadelle.ico" or "logo.png" cannot be loaded
    // from the current working directory.
    MyForm();

    // The settings that follow the layout: icon, background, "Run" disabled.
    void LocalInit();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Lays the window out again for a new font, recolours for a new palette.
    void changeEvent(QEvent* event) override;

    // Failure flag of the last upload.
    bool error_occurred = false;

private:
    void InitializeComponent();
    void placeControls();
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

    bool run_winsock(std::string ssid, std::string passphrase);
    const char* GetLastErrorAsString(int error_code, bool send_to_display);
    void writeStatus(const QString& line, COLORBOX color, bool clear = false);

    // StatusSink, for the device link's narration.
    void statusLine(std::u16string_view text, COLORBOX color) override;
    void systemErrorLine(int error_code) override;

    QPushButton* aboutButton;
    QPushButton* helpButton;
    QPushButton* button3;
    QPushButton* button4;
    QLineEdit* password;
    QPlainTextEdit* networkID;
    QLabel* label1;
    QLabel* label2;
    QLabel* label4;
    QLabel* label5;
    QPushButton* button6;
    QTextEdit* RunTextBox;
    OutcomeAnnouncer* outcomeAnnouncer = nullptr;  // made last of the controls

    UploadFailure lastFailure;

    QPixmap backgroundPicture;
};
