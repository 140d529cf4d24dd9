// The program's command line: --version, --help (Spanish), --data-dir FOLDER, --desktop (the
// menu's start, data in the user's folder), --publish PORT, and a plain error for anything else;
// Qt's own options pass through to the window system.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelagor {

struct CommandLine {
    enum class Action { Run, Version, Help, Error };
    Action action = Action::Run;
    std::optional<std::string> dataDir;
    bool desktop = false; // started from the desktop's menu: data in userDataFolder()
    // --publish PORT as typed: checked when the program starts publishing (parsePort), so that a
    // bad port is said in the window and the program still starts.
    std::optional<std::string> publish;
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
// The data folder of a start from the menu: $HOME/Pelagor ("" without HOME).
std::string userDataFolder();
// A TCP port 1–65535 from its text; std::nullopt with the Spanish reason in `problem` otherwise.
std::optional<int> parsePort(const std::string& text, std::string& problem);

} // namespace pelagor
