// Writes a demo competition into a data folder: pelagorData.db (created with the program's own
// schema when it does not exist) and the matching StartList.ini; on request also the files the
// program exports for it.
// Usage: pelagor_demo <folder> [--athletes N] [--results] [--every-discipline] [--seed S]
//        [--export]
#include "core/Discipline.h"
#include "core/IniFile.h"
#include "core/StartListCalc.h"
#include "core/StartListParams.h"
#include "data/TDM.h"
#include "demo/DemoData.h"
#include "exchange/CsvExport.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: pelagor_demo <folder> [--athletes N] [--results] [--every-discipline] "
                 "[--seed S] [--export]\n"
                 "  Adds a demo competition of N athletes (default 40) to <folder>/pelagorData.db\n"
                 "  and its start-list timing to <folder>/StartList.ini; --results also enters\n"
                 "  the judges' results with their points; --export then writes the files the\n"
                 "  program exports for it: StartList.csv of DIN, Horario.csv and, with\n"
                 "  --results, the women's classification of DIN.\n");
    return 2;
}

// The files the program's export buttons write for the demo competition: the start list of
// DIN as the start-list page computes it, the timetable, and with results the classification
// of DIN for the women as the classification page shows it.
void exportFiles(pelagor::TDM& dm, bool withResults) {
    using pelagor::db::Value;
    const std::string code = "DIN";
    dm.cambiarModalidad(dm.qMarcasStartList, code);
    std::vector<pelagor::StartListEntry> entries;
    auto& q = dm.qMarcasStartList;
    for (q.first(); !q.eof(); q.next()) {
        pelagor::StartListEntry e;
        e.idPart = q.asInteger("id_part");
        e.nombre = q.asString("Nombreparticipante");
        if (!q.isNull("Unidades")) e.unidades = q.asFloat("Unidades");
        e.minutos = static_cast<int>(q.asInteger("Minutos"));
        e.segundos = static_cast<int>(q.asInteger("Segundos"));
        entries.push_back(std::move(e));
    }
    const pelagor::IniFile ini("StartList.ini");
    const auto table = pelagor::computeStartList(
        entries, pelagor::isTimedDiscipline(code),
        pelagor::loadStartListParams(
            ini, pelagor::seccionParametros(dm.QCompeticiones.asInteger("id"), code)));
    const Value name = dm.qPruebas.lookup({"Codigo"}, {Value{code}}, "Nombre");
    pelagor::exchange::exportarStartList(pelagor::db::displayText(name), code, table.rows, {});
    pelagor::exchange::exportarHorario(dm, {});
    if (!withResults) return;
    dm.calcularClasificacion(code);
    auto& c = dm.qClasificacion;
    c.close();
    c.setParam("codigo", dm.currentCompetitionId());
    c.setParam("apnea", Value{code});
    c.setFilter("sexo like 'F'");
    c.setFiltered(true);
    c.open();
    dm.qPruebas.locate("Codigo", Value{code});
    pelagor::exchange::exportarClasificacion(dm, pelagor::exchange::Categoria::Femenina, {});
}

template <class T> bool readNumber(const char* text, T& value) {
    const std::string_view s(text);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return usage();
    pelagor::demo::DemoOptions options;
    bool exportAlso = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--results") {
            options.results = true;
        } else if (arg == "--export") {
            exportAlso = true;
        } else if (arg == "--every-discipline") {
            options.everyDiscipline = true;
        } else if (arg == "--athletes" && i + 1 < argc) {
            if (!readNumber(argv[++i], options.athletes) || options.athletes < 0 ||
                options.athletes > 100000)
                return usage();
        } else if (arg == "--seed" && i + 1 < argc) {
            if (!readNumber(argv[++i], options.seed)) return usage();
        } else {
            return usage();
        }
    }
    try {
        const std::filesystem::path folder(argv[1]);
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        pelagor::TDM dm;
        pelagor::DM = &dm;
        const auto demo = pelagor::demo::createDemoCompetition(dm, options);
        pelagor::IniFile ini("StartList.ini");
        pelagor::demo::addDemoStartListParams(ini, demo);
        ini.save();
        if (exportAlso) exportFiles(dm, options.results);
        pelagor::DM = nullptr;
        std::printf("%s: competition %lld \"%s\", %d athletes, %d announced performances, "
                    "%d results\n",
                    std::filesystem::current_path().string().c_str(),
                    static_cast<long long>(demo.id), options.name.c_str(), demo.athletes,
                    demo.announcements, demo.results);
        return 0;
    } catch (const std::exception& e) {
        pelagor::DM = nullptr;
        std::fprintf(stderr, "pelagor_demo: %s\n", e.what());
        return 1;
    }
}
