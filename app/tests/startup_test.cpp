/*
 * Runs the built program as a child process and judges it by its exit status and by what it
 * writes. The picture tests go through startIn, which gives Qt an offscreen platform, so the
 * program gets as far as looking for its pictures in the folder it was started in. The
 * command-line tests go through runWithoutDisplay, where an application object cannot be made, so
 * an answer proves the options were handled before that point. The statuses expected are 0 for
 * help and version, 1 for a bad picture and 2 for a wrong command line.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// After a timeout exitCode is -1 and standardError holds the helper's own explanation, so a test
// that expects 1 fails and prints the reason.
struct StartResult {
    int exitCode;
    QString standardError;
};

// Starts the real program in `folder` and waits for it to give up.
StartResult startIn(const QString& folder)
{
    QProcess program;
    program.setWorkingDirectory(folder);
    // A runtime folder of its own, so Qt has nothing to warn about on stderr.
    const QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With the offscreen platform the application object can be made on a machine without a
    // display, so the run ends at the pictures and not earlier.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KORVEL_PROGRAM), {});
    // A start that succeeds would sit in its event loop, so the wait is bounded at 20 seconds.
    // After kill() the second wait reaps the child before the QProcess is destroyed.
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
        return {-1, QStringLiteral("the program kept running: a window was shown")};
    }
    return {program.exitCode(), QString::fromLocal8Bit(program.readAllStandardError())};
}

// QFile::copy does not overwrite, so the folder must not hold the name yet. The return type has to
// stay void because ASSERT_TRUE returns without a value.
void copyAsset(const char* name, const QTemporaryDir& folder)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVEL_ASSET_DIR "/") + QString::fromLatin1(name), folder.filePath(name)));
}

TEST(Startup, WithoutThePicturesInTheWorkingDirectoryNoWindowAndStatusOne)
{
    // The program's own folder holds both pictures, but it is no data folder:
    // the working directory, then ../share/korvel-updater, count.
    QTemporaryDir empty;
    const StartResult result = startIn(empty.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("\"cadelle.ico\""))) << result.standardError.toStdString();
    // Either spelling passes: the temporary path may lead through a symbolic link, which
    // canonicalPath() resolves and path() keeps.
    EXPECT_TRUE(result.standardError.contains(QDir(empty.path()).canonicalPath()) ||
                result.standardError.contains(empty.path()))
        << result.standardError.toStdString();
    // Exactly one line feed means one finished line; a stray toolkit warning on stderr would raise
    // the count.
    EXPECT_EQ(result.standardError.count(QLatin1Char('\n')), 1) << "one clear line";
}

TEST(Startup, AMissingBackgroundPictureIsNamed)
{
    QTemporaryDir folder;
    // With the icon in place the search gets past it, so the message has to be about the second
    // picture.
    copyAsset("cadelle.ico", folder);
    const StartResult result = startIn(folder.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("\"logo.png\""))) << result.standardError.toStdString();
}

TEST(Startup, APictureThatIsNoPictureIsRefused)
{
    QTemporaryDir folder;
    copyAsset("cadelle.ico", folder);
    // The file exists and can be read but does not decode, so a check for mere existence would let
    // this start go through.
    QFile notAPicture(folder.filePath(QStringLiteral("logo.png")));
    ASSERT_TRUE(notAPicture.open(QIODevice::WriteOnly));
    notAPicture.write("this is not a picture\n");
    // Closing flushes the buffered text to disk before the child process reads it.
    notAPicture.close();
    const StartResult result = startIn(folder.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("\"logo.png\""))) << result.standardError.toStdString();
}

TEST(Startup, TheMissingPictureErrorNamesEveryPlaceLookedIn)
{
    QTemporaryDir empty;
    const StartResult result = startIn(empty.path());
    // Follows from where the program lies: /opt/k/bin/program gives /opt/k/share/korvel-updater.
    // cleanPath folds the ".." as text only, and the message must show the same folded form.
    const QString installed =
        QDir::cleanPath(QFileInfo(QStringLiteral(KORVEL_PROGRAM)).absolutePath() + "/../share/korvel-updater");
    // Only the canonical spelling of the working directory is accepted here, and the reason must
    // follow directly after each place.
    for (const QString& place : {QDir(empty.path()).canonicalPath(), installed}) {
        EXPECT_TRUE(result.standardError.contains(place + QStringLiteral(" (not found)")))
            << place.toStdString() << " in: " << result.standardError.toStdString();
    }
}

TEST(Startup, AFifoForAPictureEndsTheStartPromptlyWithItsMessage)
{
    QTemporaryDir folder;
    copyAsset("cadelle.ico", folder);
    // Opening a FIFO for reading blocks until a writer appears, and none ever does here. The file
    // type therefore has to be checked without such an open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("logo.png"))).constData(), 0600), 0);
    const StartResult result = startIn(folder.path());  // a blocking open never returns
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("\"logo.png\""))) << result.standardError.toStdString();
    // The reason must differ from "(not found)", since the name does exist in the folder.
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("(not a regular file)")))
        << result.standardError.toStdString();
}

// exitCode is -1 both for a timeout and for a crash; standardOutput is then empty and
// standardError says which of the two it was.
struct CommandLineRun {
    int exitCode;
    QString standardOutput;
    QString standardError;
};

// Runs the real program with `arguments` where no display can be had: no X
// or Wayland server named and Qt asked for X, so that making the window's
// application object would abort the program.
CommandLineRun runWithoutDisplay(const QStringList& arguments, const QString& folder = QDir::tempPath())
{
    QProcess program;
    program.setWorkingDirectory(folder);
    const QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables are inherited from the session running the tests, so they are removed to keep
    // a developer's own display from being used.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KORVEL_PROGRAM), arguments);
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
        return {-1, {}, QStringLiteral("the program kept running")};
    }
    // An abort counts as a crash, and exitCode() means nothing then. The child's stderr is added
    // so that a failed test shows the cause.
    if (program.exitStatus() != QProcess::NormalExit) {
        return {
            -1, {}, QStringLiteral("the program crashed: ") + QString::fromLocal8Bit(program.readAllStandardError())};
    }
    return {program.exitCode(), QString::fromLocal8Bit(program.readAllStandardOutput()),
            QString::fromLocal8Bit(program.readAllStandardError())};
}

TEST(CommandLine, HelpPrintsTheUsageOnStandardOutputWithoutADisplay)
{
    for (const char* option : {"--help", "-h"}) {
        const CommandLineRun run = runWithoutDisplay({QString::fromLatin1(option)});
        EXPECT_EQ(run.exitCode, 0) << option << ": " << run.standardError.toStdString();
        // The usage names the program as it was started.
        EXPECT_TRUE(run.standardOutput.startsWith(QStringLiteral("Usage: ") + QStringLiteral(KORVEL_PROGRAM) +
                                                  QStringLiteral(" [options]\n")))
            << run.standardOutput.toStdString();
        // The last two are Qt's own options, so the help has to cover more than what the program
        // defines itself.
        for (const char* listed : {"--help", "--version", "-style", "-platform"}) {
            EXPECT_TRUE(run.standardOutput.contains(QString::fromLatin1(listed))) << listed;
        }
        EXPECT_TRUE(run.standardError.isEmpty()) << run.standardError.toStdString();
    }
}

TEST(CommandLine, VersionPrintsNameAndNumberOnStandardOutputWithoutADisplay)
{
    for (const char* option : {"--version", "-v"}) {
        const CommandLineRun run = runWithoutDisplay({QString::fromLatin1(option)});
        EXPECT_EQ(run.exitCode, 0) << option << ": " << run.standardError.toStdString();
        // The whole output is compared, so this text has to change together with the program's
        // version number.
        EXPECT_EQ(run.standardOutput, QStringLiteral("korvel-updater 1.26\n")) << option;
        EXPECT_TRUE(run.standardError.isEmpty()) << run.standardError.toStdString();
    }
}

// `named` is what the error must mention, given without dashes so that the test does not depend on
// how the message writes the option.
struct WrongCommandLine {
    QStringList arguments;
    const char* named;
};

TEST(CommandLine, AWrongOptionOrArgumentIsNamedInOneLineOnStandardErrorWithStatusTwo)
{
    // One case for each kind of mistake: an unknown long option, an unknown short one, a value
    // given to an option that takes none, a missing value, and a stray argument.
    const std::vector<WrongCommandLine> cases{
        {{QStringLiteral("--frobnicate")}, "frobnicate"},
        {{QStringLiteral("-x")}, "x"},
        {{QStringLiteral("--version=2")}, "version"},
        {{QStringLiteral("-style")}, "style"},  // Qt's own option, but without its value
        {{QStringLiteral("update-now")}, "update-now"},
    };
    for (const WrongCommandLine& wrong : cases) {
        const CommandLineRun run = runWithoutDisplay(wrong.arguments);
        const std::string shown = wrong.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.exitCode, 2) << shown << ": " << run.standardError.toStdString();
        EXPECT_TRUE(run.standardOutput.isEmpty()) << shown;
        EXPECT_EQ(run.standardError.count(QLatin1Char('\n')), 1) << shown << ": " << run.standardError.toStdString();
        // Errors begin with the bare program name, unlike the usage text, which shows the path the
        // program was started by.
        EXPECT_TRUE(run.standardError.startsWith(QStringLiteral("korvel-updater: "))) << shown;
        EXPECT_TRUE(run.standardError.contains(QString::fromLatin1(wrong.named))) << shown;
    }
}

TEST(CommandLine, QtsOwnOptionsStillReachTheToolkit)
{
    // With -platform offscreen the program gets as far as its pictures, which
    // this folder lacks; had the option been lost, making the application
    // object without a display would have aborted it.
    QTemporaryDir empty;
    // The option has to win over QT_QPA_PLATFORM=xcb, which the helper sets. Status 1 also shows
    // that neither option was taken for a wrong one, which would give 2.
    const CommandLineRun run = runWithoutDisplay(
        {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style"), QStringLiteral("Fusion")},
        empty.path());
    EXPECT_EQ(run.exitCode, 1) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains(QStringLiteral("\"cadelle.ico\""))) << run.standardError.toStdString();
}

}  // namespace
