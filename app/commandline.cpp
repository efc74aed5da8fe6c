/*
 * Turns the arguments into a decision: open the window, or end at once with an exit status. The
 * parser learns help, version and the toolkit's options first, then reads the arguments, and the
 * checks run from errors to requests. The first check that applies prints its text and returns;
 * only when none does may the window open.
 */
#include "app/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

#include "app/appconstants.h"

namespace {

// The options QGuiApplication and QApplication take for themselves; they
// are read again, and acted on, when the application object is made.
void acceptToolkitOptions(QCommandLineParser& parser)
{
    for (const char* name :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
          "session", "display", "geometry", "style", "stylesheet", "qmljsdebugger"}) {
        // The value name makes the parser take the next word as well: in "-style fusion", "fusion"
        // is consumed here instead of being refused as a positional argument.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        // Without a value name these are plain switches, so a word after one counts as positional.
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

QString programVersion()
{
    // git_version is "v1.26"; the command line shows the bare number.
    return QString::fromLatin1(git_version).mid(1);
}

}  // namespace

// The application object ends with this call, which leaves main free to make its QApplication; two
// cannot exist together.
CommandLineOutcome readCommandLine(int argc, char* argv[])
{
    // A core application only: it needs no display.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(ProgramName));
    QCoreApplication::setApplicationVersion(programVersion());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Hands a Korvel Wi-Fi device the name and password of your network, then opens its "
                       "firmware-update page.\nQt's own options (-style, -platform, ...) are also accepted."));
    // Otherwise "-style" would be read as the bundled short options s, t, y, l and e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Qt's addHelpOption() would also offer --help-all, whose list of Qt's
    // options a core application cannot give.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version and exits."));
    parser.addOption(help);
    parser.addOption(version);
    acceptToolkitOptions(parser);

    const QString program = QString::fromLatin1(ProgramName) + QStringLiteral(": ");
    // parse() only reports an error, whereas process() would exit by itself; here the status goes
    // back to the caller.
    if (!parser.parse(QCoreApplication::arguments())) {
        print(stderr, program + parser.errorText() + QLatin1Char('\n'));
        return {false, 2};
    }
    // Tested before help and version, so "--help extra" prints the complaint and returns 2.
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, program + QStringLiteral("unexpected argument '%1'.\n").arg(parser.positionalArguments()[0]));
        return {false, 2};
    }
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return {false, 0};
    }
    if (parser.isSet(version)) {
        print(stdout, QString::fromLatin1(ProgramName) + QLatin1Char(' ') + programVersion() + QLatin1Char('\n'));
        return {false, 0};
    }
    return {true, 0};
}
