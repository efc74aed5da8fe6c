// korvel-bench: how close the program comes to the floor that the operating
// system and the toolkit set. Every figure is a ratio against its floor,
// measured side by side in the same run; nothing here is asserted.
//
//   korvel-bench                      every figure
//   korvel-bench upload compose window send   only the groups named
//
// Connects to 127.0.0.1 only. Runs the window on Qt's offscreen platform
// unless QT_QPA_PLATFORM says otherwise.

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/composebench.h"
#include "bench/sendbench.h"
#include "bench/uploadbench.h"
#include "bench/windowbench.h"

namespace {

const std::set<std::string> AllGroups{"upload", "compose", "window", "send"};

std::string cpuModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            return line.substr(line.find(':') + 2);
        }
    }
    return "unknown CPU";
}

std::string thisProgram()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        throw std::runtime_error("cannot find this program's own path");
    }
    return std::string(path, static_cast<std::size_t>(length));
}

// A working directory holding the window's two pictures, as the program expects.
class AssetFolder {
public:
    AssetFolder()
    {
        for (const char* name : {"cadelle.ico", "logo.png"}) {
            if (!QFile::copy(QStringLiteral(KORVEL_ASSET_DIR "/") + QString::fromLatin1(name),
                             folder_.filePath(QString::fromLatin1(name)))) {
                throw std::runtime_error(std::string("cannot copy ") + name + " from " KORVEL_ASSET_DIR);
            }
        }
        QDir::setCurrent(folder_.path());
    }

private:
    QTemporaryDir folder_;
};

std::set<std::string> chosenGroups(int argc, char* argv[])
{
    if (argc < 2) {
        return AllGroups;
    }
    std::set<std::string> groups;
    for (int i = 1; i < argc; ++i) {
        if (AllGroups.count(argv[i]) == 0) {
            throw std::invalid_argument(std::string("unknown group \"") + argv[i] +
                                        "\" (upload, compose, window, send)");
        }
        groups.insert(argv[i]);
    }
    return groups;
}

int runFigures(const std::set<std::string>& groups)
{
    std::printf("Korvel Updater benchmarks on %u CPUs, %s\n", std::thread::hardware_concurrency(), cpuModel().c_str());
    std::printf("Each figure: median ratio to its floor [min, max] over side-by-side runs, and its goal.\n\n");
    std::fflush(stdout);

    std::size_t count = 0;
    std::size_t met = 0;
    auto take = [&](const std::vector<bench::Figure>& measured) {
        for (const bench::Figure& figure : measured) {
            ++count;
            met += bench::report(figure) ? 1u : 0u;
        }
    };
    if (groups.count("upload") != 0) {
        take(bench::measureUploads());
    }
    if (groups.count("compose") != 0) {
        take(bench::measureComposition());
    }
    if (groups.count("send") != 0) {
        take(bench::measureSendProgram());
    }
    if (groups.count("window") != 0) {
        const std::string program = thisProgram();
        AssetFolder assets;
        take(bench::measureWindowStart(program));
    }

    std::printf("\n%zu of %zu goals met\n", met, count);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    try {
        const QStringList arguments = QCoreApplication::arguments();
        if (arguments.size() == 5 && arguments[1] == QStringLiteral("--peak-rss")) {
            return bench::printPeakResidentMemory(arguments[2].toStdString(), arguments[3].toInt(),
                                                  arguments[4].toInt());
        }
        return runFigures(chosenGroups(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korvel-bench: %s\n", error.what());
        return 1;
    }
}
