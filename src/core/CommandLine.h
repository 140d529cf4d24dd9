// The program's command line: --version, --help (Spanish), --data-dir FOLDER, and a plain error
// for anything else; Qt's own options pass through to the window system.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelagor {

struct CommandLine {
    enum class Action { Run, Version, Help, Error };
    Action action = Action::Run;
    std::optional<std::string> dataDir;
    std::string message; // the Spanish error, for Action::Error
};

// Reads the arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& args);
// "Pelagor 1.0 (SQLite …)".
std::string versionText(const std::string& sqliteVersion);
std::string helpText();
// Makes `folder` the data folder, creating it when missing: "" when done, else the Spanish
// reason.
std::string useDataFolder(const std::string& folder);

} // namespace pelagor
