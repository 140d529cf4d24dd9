// The program's command line.
#include "core/CommandLine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#ifndef PELAGOR_VERSION
// This version text is used by versionText when the build does not define PELAGOR_VERSION.
#define PELAGOR_VERSION "1.0"
#endif

namespace pelagor {

namespace {
// Qt's own options, which the window system takes: with a value, and without one.
constexpr std::array<std::string_view, 16> kQtWithValue{"-platform",      "-platformpluginpath",
                                                        "-platformtheme", "-plugin",
                                                        "-qmljsdebugger", "-qwindowgeometry",
                                                        "-qwindowicon",   "-qwindowtitle",
                                                        "-display",       "-geometry",
                                                        "-style",         "-stylesheet",
                                                        "-session",       "-title",
                                                        "-font",          "-name"};
// These Qt options take no value; they are accepted and passed over without consuming the next
// argument.
constexpr std::array<std::string_view, 5> kQtAlone{"-reverse", "-nograb", "-dograb", "-sync",
                                                   "-widgetcount"};

// A linear search; N comes from the array, so both option lists share this helper.
template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view a) {
    return std::find(list.begin(), list.end(), a) != list.end();
}
} // namespace

// Later arguments override earlier ones: a second --data-dir replaces the first, and the last of
// --version and --help decides the action. The first error ends parsing.
CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    // fail returns the partly filled line with action Error, so each error path can return it
    // directly.
    auto fail = [&line](std::string message) {
        line.action = CommandLine::Action::Error;
        line.message = std::move(message);
        return line;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--version") {
            line.action = CommandLine::Action::Version;
        } else if (a == "--help" || a == "-h") {
            line.action = CommandLine::Action::Help;
        } else if (a == "--data-dir" || a.rfind("--data-dir=", 0) == 0) {
            std::string folder;
            if (a == "--data-dir") {
                // The separate form needs a non-empty next argument, which is taken whatever it
                // holds. So "--data-dir --desktop" takes "--desktop" as the folder.
                if (i + 1 >= args.size() || args[i + 1].empty())
                    return fail("Falta la carpeta de datos después de --data-dir.");
                folder = args[++i];
            } else {
                folder = a.substr(std::string_view("--data-dir=").size());
                if (folder.empty())
                    return fail("Falta la carpeta de datos después de --data-dir=.");
            }
            line.dataDir = folder;
        } else if (a == "--desktop") {
            line.desktop = true;
        } else if (a == "--publish" || a.rfind("--publish=", 0) == 0) {
            std::string port;
            if (a == "--publish") {
                if (i + 1 >= args.size() || args[i + 1].empty())
                    return fail("Falta el puerto después de --publish.");
                port = args[++i];
            } else {
                port = a.substr(std::string_view("--publish=").size());
                if (port.empty()) return fail("Falta el puerto después de --publish=.");
            }
            line.publish = port;
        } else if (among(kQtWithValue, a)) {
            // The option's value is skipped too. When the option is the last argument, i moves
            // past the end and the loop ends.
            ++i; // the window system's option and its value
        } else if (among(kQtAlone, a)) {
        } else {
            // Anything else stops parsing with this message, including a bare folder name given
            // without --data-dir.
            return fail("Opción desconocida: «" + a + "».");
        }
    }
    return line;
}

std::string versionText(const std::string& sqliteVersion) {
    return std::string("Pelagor ") + PELAGOR_VERSION + " (SQLite " + sqliteVersion + ")";
}

std::string helpText() {
    return "Uso: pelagor [opciones]\n"
           "Pelagor lleva una competición de apnea indoor, de la inscripción a la "
           "clasificación.\n"
           "\n"
           "Opciones:\n"
           "  --data-dir CARPETA  la carpeta de datos (se crea si no existe); sin ella, la\n"
           "                      de la variable PELAGOR_DATA_DIR o, si no hay, la carpeta\n"
           "                      en la que se abre el programa\n"
           "  --desktop           como al abrirlo desde el menú: la carpeta de datos es\n"
           "                      ~/Pelagor (se crea la primera vez)\n"
           "  --publish PUERTO    publica en la red local desde el arranque, en ese puerto\n"
           "  --version           muestra la versión y termina\n"
           "  --help, -h          muestra esta ayuda y termina\n";
}

std::string useDataFolder(const std::string& folder) {
    std::error_code ec;
    // An error is forgiven when the folder exists as a directory anyway. After this the working
    // directory changes, so later relative paths resolve inside the folder.
    std::filesystem::create_directories(folder, ec);
    if (ec && !std::filesystem::is_directory(folder))
        return "No se puede crear la carpeta de datos «" + folder + "» (" + ec.message() + ").";
    std::filesystem::current_path(folder, ec);
    if (ec) return "No se puede abrir la carpeta de datos «" + folder + "» (" + ec.message() + ").";
    return "";
}

std::string userDataFolder() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives "".
    if (home == nullptr || *home == '\0') return "";
    return (std::filesystem::path(home) / "Pelagor").string();
}

std::optional<int> parsePort(const std::string& text, std::string& problem) {
    int port = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts no leading '+' or whitespace and fails on values beyond int. ptr must
    // reach the end, so "80x" is refused.
    const auto [ptr, ec] = std::from_chars(text.data(), end, port);
    if (text.empty() || ec != std::errc() || ptr != end) {
        // A long argument (a path pasted by mistake) is shown by its beginning.
        std::size_t cut = text.size() > 24 ? 24 : text.size();
        while (cut > 0 && cut < text.size() &&
               (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // never inside a character
        const std::string shown = cut < text.size() ? text.substr(0, cut) + "…" : text;
        problem = "El puerto «" + shown + "» no es un número.";
        return std::nullopt;
    }
    // 0 and negative numbers parse but are refused here.
    if (port < 1 || port > 65535) {
        problem = "El puerto " + text + " está fuera del intervalo 1–65535.";
        return std::nullopt;
    }
    // The problem text is cleared on success, so no reason from an earlier call is left behind.
    problem.clear();
    return port;
}

} // namespace pelagor
