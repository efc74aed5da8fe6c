// korvel-bench: how close the program comes to the floor that the operating
// system and the toolkit set, and how it compares with its peers. Every
// figure is a ratio against a floor or peer measured side by side in the same
// run; nothing here is asserted.
//
//   korvel-bench                        every group
//   korvel-bench compose start ...      only the groups named: upload,
//                                       compose, window, start, send (see Groups)
//
// Connects to 127.0.0.1 only. Runs the windows on Qt's offscreen platform
// unless QT_QPA_PLATFORM says otherwise; the helper programs it starts
// inherit the platform and the working directory with the window's pictures.

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/composebench.h"
#include "bench/sendbench.h"
#include "bench/startbench.h"
#include "bench/uploadbench.h"
#include "bench/windowbench.h"

namespace {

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

// The folder this program was started from, where its helper programs lie.
std::string ownFolder()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        throw std::runtime_error("cannot find this program's own path");
    }
    const std::string self(path, static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/'));
}

bench::StartPrograms helperPrograms()
{
    const std::string folder = ownFolder();
    return {folder + "/korvel-bench-start", folder + "/korvel-bench-peer"};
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

// A group of figures, run in the order listed. A new group is one file of
// its own in bench/ and one line here.
struct Group {
    const char* name;
    std::function<std::vector<bench::Figure>()> measure;
};

const std::vector<Group> Groups{
    {"upload", bench::measureUploads},
    {"compose", bench::measureComposition},
    {"window", [] { return bench::measureWindowStart(helperPrograms()); }},
    {"start", [] { return bench::measureProcessStart(helperPrograms()); }},
    {"send", bench::measureSendProgram},
};

std::string groupNames()
{
    std::string names;
    for (const Group& group : Groups) {
        names += (names.empty() ? "" : ", ") + std::string(group.name);
    }
    return names;
}

const Group& groupNamed(const std::string& name)
{
    for (const Group& group : Groups) {
        if (name == group.name) {
            return group;
        }
    }
    throw std::invalid_argument("unknown group \"" + name + "\" (" + groupNames() + ")");
}

// Every group when none is named, else the ones named, in the order named.
std::vector<const Group*> chosenGroups(int argc, char* argv[])
{
    std::vector<const Group*> chosen;
    if (argc < 2) {
        for (const Group& group : Groups) {
            chosen.push_back(&group);
        }
    }
    for (int i = 1; i < argc; ++i) {
        chosen.push_back(&groupNamed(argv[i]));
    }
    return chosen;
}

int runFigures(const std::vector<const Group*>& groups)
{
    std::printf("Korvel Updater benchmarks on %u CPUs, %s\n", std::thread::hardware_concurrency(), cpuModel().c_str());
    std::printf("Each figure: median ratio to its floor or peer [min, max] over side-by-side runs, and its goal.\n");
    std::fflush(stdout);

    AssetFolder assets;
    std::size_t goals = 0;
    std::size_t met = 0;
    for (const Group* group : groups) {
        std::printf("\n== %s\n", group->name);
        std::fflush(stdout);
        for (const bench::Figure& figure : group->measure()) {
            if (const std::optional<bool> goalMet = bench::report(figure)) {
                ++goals;
                met += *goalMet ? 1u : 0u;
            }
        }
    }
    std::printf("\n%zu of %zu goals met\n", met, goals);
    return 0;
}

// The offscreen platform notes, for every form with layouts that is shown,
// that it has no use for size hints; the note would drown the figures.
QtMessageHandler qtMessages = nullptr;

void withoutSizeHintNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message != QStringLiteral("This plugin does not support propagateSizeHints()")) {
        qtMessages(type, context, message);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    qtMessages = qInstallMessageHandler(withoutSizeHintNotes);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    try {
        return runFigures(chosenGroups(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korvel-bench: %s\n", error.what());
        return 1;
    }
}
