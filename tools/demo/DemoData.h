// A demo competition: athletes with Spanish names, teams and licences, their announced
// performances in eight disciplines and, on request, the judges' results, written into the
// data module's database; and the matching start-list timing in StartList.ini. Used by the
// pelagor_demo tool, the benchmarks and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelagor {
class IniFile;
class TDM;
} // namespace pelagor

namespace pelagor::demo {

struct DemoOptions {
    int athletes = 40;
    // Results as the judges enter them (outcome, realised performance, penalty, remarks) with
    // the points "Calcular Resultados" gives them.
    bool results = false;
    // Every athlete announces in every discipline (the benchmarks' case); otherwise each one
    // takes two to five of them.
    bool everyDiscipline = false;
    // The same seed writes the same competition.
    std::uint32_t seed = 2027;
    std::string name = "Open Indoor Pelagor";
};

struct DemoCompetition {
    std::int64_t id = 0;                  // competiciones.id
    std::vector<std::string> disciplines; // the demo's discipline codes, in code order
    int athletes = 0;
    int announcements = 0; // rows of marcas
    int results = 0;       // rows of resultados
};

// The eight discipline codes of the demo and their Spanish names, in code order.
struct DemoDiscipline {
    const char* code;
    const char* name;
};
const std::vector<DemoDiscipline>& demoDisciplines();

// Adds a competition to the database of `dm` (open in its working directory): the demo's
// disciplines are added to the catalogue where missing, the competition receives every
// catalogue discipline as a saved competition does, then the athletes, their announced
// performances and, with `results`, their result rows. Everything is written in one
// transaction through prepared statements. Afterwards the data module's datasets are reopened
// with the new competition as the current one.
DemoCompetition createDemoCompetition(TDM& dm, const DemoOptions& options = {});

// Writes a timing set for each discipline of `competition` into `ini` (in memory; the caller
// saves it), the disciplines following one another through the day.
void addDemoStartListParams(IniFile& ini, const DemoCompetition& competition);

} // namespace pelagor::demo
