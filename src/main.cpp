// Pelagor: runs an indoor freediving competition from registration to the final ranking.
#include "app/Application.h"
#include "app/Startup.h"
#include "app/TPrincipal.h"
#include "core/CommandLine.h"
#include "db/Connection.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // The command line is read before the window system starts: --version and --help need none.
    const pelagor::CommandLine line =
        pelagor::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case pelagor::CommandLine::Action::Version:
        std::printf("%s\n", pelagor::versionText(pelagor::db::sqliteVersion()).c_str());
        return 0;
    case pelagor::CommandLine::Action::Help:
        std::printf("%s", pelagor::helpText().c_str());
        return 0;
    case pelagor::CommandLine::Action::Error:
        std::fprintf(stderr, "pelagor: %s\nPruebe «pelagor --help».\n", line.message.c_str());
        return 2;
    case pelagor::CommandLine::Action::Run:
        break;
    }
    // The data folder: --data-dir, else PELAGOR_DATA_DIR, else ~/Pelagor when started from the
    // menu (--desktop), else the folder it is started in.
    std::string folder = line.dataDir.value_or("");
    if (folder.empty())
        if (const char* env = std::getenv("PELAGOR_DATA_DIR")) folder = env;
    if (folder.empty() && line.desktop) folder = pelagor::userDataFolder();
    if (!folder.empty()) {
        const std::string problem = pelagor::useDataFolder(folder);
        if (!problem.empty()) {
            std::fprintf(stderr, "pelagor: %s\n", problem.c_str());
            return 1;
        }
    }
    pelagor::Application app(argc, argv);
    if (!pelagor::createApplicationObjects()) return 1;
    // A port that cannot be used is said in the window, and the program runs without publishing.
    if (line.publish) pelagor::Principal->publicarDesdeLineaDeOrdenes(*line.publish);
    const int rc = app.exec();
    pelagor::destroyApplicationObjects();
    return rc;
}
