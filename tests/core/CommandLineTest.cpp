// The program's command line: the options, Qt's own passing through, the plain errors, and the
// data folder made when missing.
#include "core/CommandLine.h"

#include "FileHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pelagor {
namespace {

using Action = CommandLine::Action;

// Each row gives the arguments, the action, the data folder and the message expected. The Qt
// options "-platform offscreen" and "-reverse" are let through, so the line still runs with no
// error. An empty message means the line was read without a problem.
TEST(CommandLine, ReadsItsOptionsAndSaysPlainlyWhatItDoesNotKnow) {
    const struct {
        std::vector<std::string> args;
        Action action;
        std::optional<std::string> dataDir;
        const char* message;
    } cases[] = {
        {{}, Action::Run, std::nullopt, ""},
        {{"--version"}, Action::Version, std::nullopt, ""},
        {{"--help"}, Action::Help, std::nullopt, ""},
        {{"-h"}, Action::Help, std::nullopt, ""},
        {{"--data-dir", "/tmp/apnea"}, Action::Run, "/tmp/apnea", ""},
        {{"--data-dir=/tmp/apnea 2"}, Action::Run, "/tmp/apnea 2", ""},
        {{"-platform", "offscreen", "--data-dir", "d"}, Action::Run, "d", ""},
        {{"-reverse"}, Action::Run, std::nullopt, ""},
        {{"--data-dir"},
         Action::Error,
         std::nullopt,
         "Falta la carpeta de datos después de --data-dir."},
        {{"--data-dir="},
         Action::Error,
         std::nullopt,
         "Falta la carpeta de datos después de --data-dir=."},
        {{"--verbose"}, Action::Error, std::nullopt, "Opción desconocida: «--verbose»."},
        {{"competicion.db"}, Action::Error, std::nullopt, "Opción desconocida: «competicion.db»."},
    };
    for (const auto& c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        // The first argument goes into the failure message so that a failing row can be told
        // apart; the row with no arguments shows nothing.
        EXPECT_EQ(line.action, c.action) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(line.dataDir, c.dataDir);
        EXPECT_EQ(line.message, c.message);
    }
    // rfind with position 0 only matches at the start, so this checks that the text begins with
    // "Pelagor 1.". The next line checks that the SQLite version passed in appears in parentheses.
    EXPECT_EQ(versionText("3.53.2").rfind("Pelagor 1.", 0), 0u) << versionText("3.53.2");
    EXPECT_NE(versionText("3.53.2").find("(SQLite 3.53.2)"), std::string::npos);
    EXPECT_NE(helpText().find("--data-dir CARPETA"), std::string::npos);

    // --desktop and --publish can be given together in one run. The port stays as text here, so
    // 99999 is accepted by the parser.
    const CommandLine both = parseCommandLine({"--desktop", "--publish", "8080"});
    EXPECT_EQ(both.action, Action::Run);
    EXPECT_TRUE(both.desktop);
    EXPECT_EQ(both.publish, "8080");
    EXPECT_EQ(parseCommandLine({"--publish=99999"}).publish, "99999"); // said when publishing
    EXPECT_EQ(parseCommandLine({"--publish"}).message, "Falta el puerto después de --publish.");
}

// parsePort gives back the port or nothing, and writes the problem into its second argument. A
// sign or a value out of 1–65535 is reported as out of range. Text that is not digits, and a
// number too long to convert, are reported as not a number. Long text is cut: the expected message
// keeps 24 bytes of the first path but only 23 of the second, whose 24th byte would fall inside
// the two-byte ñ.
TEST(CommandLine, APortIsANumberFromOneTo65535) {
    const struct {
        const char* text;
        std::optional<int> port;
        const char* problem;
    } cases[] = {
        {"8080", 8080, ""},
        {"1", 1, ""},
        {"65535", 65535, ""},
        {"0", std::nullopt, "El puerto 0 está fuera del intervalo 1–65535."},
        {"65536", std::nullopt, "El puerto 65536 está fuera del intervalo 1–65535."},
        {"-80", std::nullopt, "El puerto -80 está fuera del intervalo 1–65535."},
        {"80a", std::nullopt, "El puerto «80a» no es un número."},
        {"", std::nullopt, "El puerto «» no es un número."},
        {"99999999999", std::nullopt, "El puerto «99999999999» no es un número."},
        {"/home/club/Pelagor/competiciones", std::nullopt,
         "El puerto «/home/club/Pelagor/compe…» no es un número."},
        {"/home/club/Pelagor/Españaaa", std::nullopt,
         "El puerto «/home/club/Pelagor/Espa…» no es un número."},
    };
    for (const auto& c : cases) {
        // The problem starts as "x", so each row shows that parsePort overwrites it, leaving it
        // empty when the port is good.
        std::string problem = "x";
        EXPECT_EQ(parsePort(c.text, problem), c.port) << c.text;
        EXPECT_EQ(problem, c.problem) << c.text;
    }
}

// Neither the folder nor its parent exists when useDataFolder is called, so it must create both.
// It returns an empty string on success and makes the folder the current directory.
TEST(CommandLine, TheDataFolderIsMadeWhenMissingAndBecomesCurrent) {
    const auto before = std::filesystem::current_path();
    const auto base = std::filesystem::temp_directory_path() / "pelagor-datos-prueba";
    std::filesystem::remove_all(base);
    const auto folder = base / "Pelagor nuevo";
    EXPECT_EQ(useDataFolder(folder.string()), "");
    EXPECT_EQ(std::filesystem::current_path(), folder);
    // A file where the folder should be: the reason, nothing else changes.
    std::filesystem::current_path(before);
    { std::ofstream(base / "fichero") << "x"; }
    // The current directory is set back to `before` first, so the check below proves that a failed
    // call leaves it unchanged.
    const std::string problem = useDataFolder((base / "fichero").string());
    EXPECT_NE(problem.find("«" + (base / "fichero").string() + "»"), std::string::npos) << problem;
    EXPECT_EQ(std::filesystem::current_path(), before);
    // The current directory is already outside `base`, so removing it does not take away the
    // process's own working folder.
    std::filesystem::remove_all(base);
}

} // namespace
} // namespace pelagor
