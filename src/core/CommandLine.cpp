// The program's command line.
#include "core/CommandLine.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#ifndef PELAGOR_VERSION
#define PELAGOR_VERSION "1.0"
#endif

namespace pelagor {

namespace {
// Qt's own options, which the window system takes: with a value, and without one.
constexpr std::array<std::string_view, 16> kQtWithValue{
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qmljsdebugger",
    "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-display", "-geometry", "-style",
    "-stylesheet", "-session", "-title", "-font", "-name"};
constexpr std::array<std::string_view, 5> kQtAlone{"-reverse", "-nograb", "-dograb", "-sync",
                                                   "-widgetcount"};

template <std::size_t N> bool among(const std::array<std::string_view, N>& list, std::string_view a) {
    return std::find(list.begin(), list.end(), a) != list.end();
}
} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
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
                if (i + 1 >= args.size() || args[i + 1].empty())
                    return fail("Falta la carpeta de datos después de --data-dir.");
                folder = args[++i];
            } else {
                folder = a.substr(std::string_view("--data-dir=").size());
                if (folder.empty()) return fail("Falta la carpeta de datos después de --data-dir=.");
            }
            line.dataDir = folder;
        } else if (among(kQtWithValue, a)) {
            ++i; // the window system's option and its value
        } else if (among(kQtAlone, a)) {
        } else {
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
           "  --version           muestra la versión y termina\n"
           "  --help, -h          muestra esta ayuda y termina\n";
}

std::string useDataFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec && !std::filesystem::is_directory(folder))
        return "No se puede crear la carpeta de datos «" + folder + "» (" + ec.message() + ").";
    std::filesystem::current_path(folder, ec);
    if (ec) return "No se puede abrir la carpeta de datos «" + folder + "» (" + ec.message() + ").";
    return "";
}

} // namespace pelagor
