#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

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
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KORVEL_PROGRAM), {});
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
        return {-1, QStringLiteral("the program kept running: a window was shown")};
    }
    return {program.exitCode(), QString::fromLocal8Bit(program.readAllStandardError())};
}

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
    EXPECT_TRUE(result.standardError.contains(QDir(empty.path()).canonicalPath()) ||
                result.standardError.contains(empty.path()))
        << result.standardError.toStdString();
    EXPECT_EQ(result.standardError.count(QLatin1Char('\n')), 1) << "one clear line";
}

TEST(Startup, AMissingBackgroundPictureIsNamed)
{
    QTemporaryDir folder;
    copyAsset("cadelle.ico", folder);
    const StartResult result = startIn(folder.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("\"logo.png\""))) << result.standardError.toStdString();
}

TEST(Startup, APictureThatIsNoPictureIsRefused)
{
    QTemporaryDir folder;
    copyAsset("cadelle.ico", folder);
    QFile notAPicture(folder.filePath(QStringLiteral("logo.png")));
    ASSERT_TRUE(notAPicture.open(QIODevice::WriteOnly));
    notAPicture.write("this is not a picture\n");
    notAPicture.close();
    const StartResult result = startIn(folder.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("\"logo.png\""))) << result.standardError.toStdString();
}

TEST(Startup, TheMissingPictureErrorNamesEveryPlaceLookedIn)
{
    QTemporaryDir empty;
    const StartResult result = startIn(empty.path());
    const QString installed =
        QDir::cleanPath(QFileInfo(QStringLiteral(KORVEL_PROGRAM)).absolutePath() + "/../share/korvel-updater");
    for (const QString& place : {QDir(empty.path()).canonicalPath(), installed}) {
        EXPECT_TRUE(result.standardError.contains(place + QStringLiteral(" (not found)")))
            << place.toStdString() << " in: " << result.standardError.toStdString();
    }
}

TEST(Startup, AFifoForAPictureEndsTheStartPromptlyWithItsMessage)
{
    QTemporaryDir folder;
    copyAsset("cadelle.ico", folder);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("logo.png"))).constData(), 0600), 0);
    const StartResult result = startIn(folder.path());  // a blocking open never returns
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("\"logo.png\""))) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("(not a regular file)")))
        << result.standardError.toStdString();
}

}  // namespace
