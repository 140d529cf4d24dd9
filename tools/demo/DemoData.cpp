// The demo competition.
#include "demo/DemoData.h"

#include "core/Discipline.h"
#include "core/IniFile.h"
#include "core/StartListParams.h"
#include "data/TDM.h"
#include "db/Connection.h"
#include "db/Statement.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace pelagor::demo {

using db::Value;

namespace {

// Reproducible across compilers and libraries: the engine is fully specified, and the
// distributions are made here rather than taken from <random>, whose results are not.
class Random {
public:
    // The engine is seeded once and is the only state, so a given seed always yields the same
    // sequence of draws.
    explicit Random(std::uint32_t seed) : mEngine(seed) {}
    // Maps a 32-bit draw into 0 to n-1 by remainder; n must be at least 1.
    int below(int n) { return static_cast<int>(mEngine() % static_cast<std::uint32_t>(n)); }
    // Inclusive at both ends: between(2, 5) is 2 plus below(4), giving 2, 3, 4 or 5.
    int between(int low, int high) { return low + below(high - low + 1); }
    // True for 48 of the 100 values of below(100) when called as percent(48), so p is a chance in
    // percent.
    bool percent(int p) { return below(100) < p; }
    // Roughly normal: the sum of four uniform values, scaled to the given spread.
    double normal(double mean, double spread) {
        // Each term lies in [0, 1) with variance 1/12, so the sum of four has mean 2 and variance
        // 1/3; subtracting 2 and multiplying by sqrt(3) gives unit variance, making spread the
        // standard deviation. Results never leave mean ± about 3.46 spreads.
        double sum = 0;
        for (int i = 0; i < 4; ++i)
            sum += static_cast<double>(mEngine()) / 4294967296.0;
        return mean + (sum - 2.0) * std::sqrt(3.0) * spread;
    }
    // N is deduced from the array reference, so only real arrays such as the name tables can be
    // passed, never a bare pointer.
    template <class T, std::size_t N> const T& pick(const T (&items)[N]) {
        return items[static_cast<std::size_t>(below(static_cast<int>(N)))];
    }

private:
    // Every helper draws from this one engine in call order, so adding, removing or reordering a
    // draw in createDemoCompetition changes every later value for the same seed.
    std::mt19937 mEngine;
};

// Given names, drawn by athleteName according to the athlete's sex.
const char* const kWomen[] = {
    "Lucía",  "María",      "Marta",    "Elena",      "Ana Belén", "Irene",  "Carmen", "Laura",
    "Paula",  "Sara",       "Cristina", "Nuria",      "Alba",      "Noelia", "Raquel", "Beatriz",
    "Silvia", "María José", "Rocío",    "Ainhoa",     "Itziar",    "Begoña", "Sofía",  "Claudia",
    "Inés",   "Patricia",   "Lorena",   "Montserrat", "Aitana",    "Julia",  "Leire",  "Olga"};
const char* const kMen[] = {
    "Pablo",  "Javier", "Carlos",  "Sergio",   "David",       "Alejandro", "Daniel",  "Jorge",
    "Álvaro", "Adrián", "Rubén",   "Iván",     "Juan Carlos", "Miguel",    "Raúl",    "Óscar",
    "Íñigo",  "Unai",   "Andrés",  "Fernando", "Gonzalo",     "Héctor",    "Marcos",  "Víctor",
    "Jesús",  "Ramón",  "Joaquín", "Xabier",   "Borja",       "Martín",    "Nicolás", "Tomás"};
// Each athlete takes two draws from this table, so the same surname can appear twice in one name.
const char* const kSurnames[] = {
    "García",   "Fernández", "González", "Rodríguez", "López",      "Martínez",  "Sánchez",
    "Pérez",    "Gómez",     "Martín",   "Jiménez",   "Ruiz",       "Hernández", "Díaz",
    "Moreno",   "Muñoz",     "Álvarez",  "Romero",    "Navarro",    "Torres",    "Domínguez",
    "Vázquez",  "Ramos",     "Gil",      "Serrano",   "Blanco",     "Molina",    "Castro",
    "Ortega",   "Delgado",   "Morales",  "Ortiz",     "Rubio",      "Marín",     "Iglesias",
    "Núñez",    "Medina",    "Garrido",  "Cortés",    "Castillo",   "Santos",    "Lozano",
    "Guerrero", "Cano",      "Prieto",   "Méndez",    "Cruz",       "Calvo",     "Gallego",
    "Vidal",    "León",      "Herrera",  "Peña",      "Flores",     "Cabrera",   "Campos",
    "Vega",     "Fuentes",   "Carrasco", "Arias",     "Etxeberria", "Aguirre",   "Otero"};
// Team names, drawn once per athlete.
const char* const kTeams[] = {
    "CN Sirena",           "Apnea Norte",        "Orcas Madrid",     "Delfines Vigo",
    "CD Apnea Valencia",   "CAS Alicante",       "Tritones Bilbao",  "Apnea Sevilla",
    "CN Barcelona",        "Mantarrayas Málaga", "Apnea Canarias",   "Nautilus Zaragoza",
    "Azul Profundo Cádiz", "Poseidón Granada",   "Club Buceo Gijón", "Independiente"};

// Announcement model for one discipline: mean and spread shape the draw, low and high bound it
// before rounding.
struct Profile {
    const char* code;
    double mean;   // metres, or seconds for a timed discipline
    double spread; // standard deviation of the announcements
    double low, high;
};
// Announcements of the women are about a tenth lower.
constexpr Profile kProfiles[] = {{"CNF", 95, 25, 40, 200},  {"DBF", 130, 30, 50, 225},
                                 {"DIN", 140, 35, 50, 250}, {"DNF", 100, 25, 40, 200},
                                 {"DYN", 150, 40, 50, 275}, {"EST", 270, 60, 90, 480},
                                 {"JBL", 105, 25, 40, 180}, {"STA", 300, 70, 90, 540}};

// Linear search by exact code; an unknown code falls back to the first profile, CNF.
const Profile& profileOf(const std::string& code) {
    for (const auto& p : kProfiles)
        if (code == p.code) return p;
    return kProfiles[0];
}

// Three draws in a fixed order: given name, first surname, second surname, joined by single
// spaces.
std::string athleteName(Random& random, bool woman) {
    std::string name = woman ? random.pick(kWomen) : random.pick(kMen);
    name += " ";
    name += random.pick(kSurnames);
    name += " ";
    name += random.pick(kSurnames);
    return name;
}

// Reopens both datasets so they read the rows just committed, then makes the new competition
// current before actualizar refreshes the rest of the module.
void refreshDataModule(TDM& dm, std::int64_t id) {
    dm.qPruebas.close();
    dm.qPruebas.open();
    dm.QCompeticiones.close();
    dm.QCompeticiones.open();
    dm.QCompeticiones.locate("id", Value{id});
    dm.actualizar();
}

} // namespace

const std::vector<DemoDiscipline>& demoDisciplines() {
    // Built once on the first call and shared afterwards.
    static const std::vector<DemoDiscipline> disciplines = {
        {"CNF", "Dinámica sin aletas"},    {"DBF", "Dinámica con bialetas"},
        {"DIN", "Dinámica con aletas"},    {"DNF", "Dinámica sin aletas, braza"},
        {"DYN", "Dinámica con monoaleta"}, {"EST", "Estática"},
        {"JBL", "Salto al azul"},          {"STA", "Apnea estática"}};
    return disciplines;
}

DemoCompetition createDemoCompetition(TDM& dm, const DemoOptions& options) {
    db::Connection& c = dm.fdCon;
    // A fresh generator per call, so each competition depends only on its own seed, whatever was
    // created before it.
    Random random(options.seed);
    DemoCompetition out;
    for (const auto& d : demoDisciplines())
        out.disciplines.emplace_back(d.code);

    // Every insert below stays invisible to other readers until the commit at the end; an early
    // exit leaves the database as it was.
    db::Transaction tx(c);
    // Compares in upper case, so an existing catalogue entry in lower case counts as present and
    // is not added again.
    db::Statement hasCode(c, "SELECT 1 FROM tipos_pruebas WHERE upper(Codigo) = ?");
    db::Statement addCode(c, "INSERT INTO tipos_pruebas (Codigo, Nombre) VALUES (?, ?)");
    for (const auto& d : demoDisciplines()) {
        // Statements are reused across iterations, so each must be reset before rebinding; the
        // second reset frees the lookup before the next code.
        hasCode.reset();
        hasCode.bind(1, Value{std::string(d.code)});
        const bool present = hasCode.step();
        hasCode.reset();
        if (present) continue;
        addCode.reset();
        addCode.bind(1, Value{std::string(d.code)});
        addCode.bind(2, Value{std::string(d.name)});
        addCode.run();
    }

    db::Statement addCompetition(
        c, "INSERT INTO competiciones (Fecha, Nombre, Lugar) VALUES (?, ?, ?)");
    addCompetition.bind(1, Value{std::string("2027-03-13")});
    addCompetition.bind(2, Value{options.name});
    addCompetition.bind(3, Value{std::string("Piscina Municipal de Vallehermoso")});
    addCompetition.run();
    // The new row's id is taken straight from the connection, before any other insert can change
    // it.
    out.id = c.lastInsertRowId();
    // Every catalogue discipline a competition can hold, as saving a competition gives them.
    db::Statement seed(c, "INSERT OR IGNORE INTO Tipos_Apneas (id_comp, codigo) "
                          "SELECT ?, upper(Codigo) FROM tipos_pruebas WHERE length(Codigo) <= ?");
    seed.bind(1, Value{out.id});
    seed.bind(2, Value{std::int64_t{kMaxDisciplineCode}});
    seed.run();

    db::Statement addAthlete(c, "INSERT INTO participantes (id_comp, id_part, Nombre, Sexo, "
                                "Licencia, Equipo) VALUES (?, ?, ?, ?, ?, ?)");
    db::Statement addMark(c, "INSERT INTO marcas (id_comp, id_part, Cod_apnea, Unidades, "
                             "Minutos, Segundos) VALUES (?, ?, ?, ?, ?, ?)");
    db::Statement addResult(
        c, "INSERT INTO resultados (id_comp, Cod_apnea, id_part, Marca_anunciada, Tiempo, "
           "Unidades, Penal, Puntos, Observaciones, Resultado) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
           "?, ?)");
    // One entry per demo discipline, eight here.
    const int codes = static_cast<int>(out.disciplines.size());
    // Athlete numbers run from 1 to options.athletes; zero athletes writes a competition with no
    // participants.
    for (int n = 1; n <= options.athletes; ++n) {
        const bool woman = random.percent(48);
        addAthlete.reset();
        addAthlete.bind(1, Value{out.id});
        addAthlete.bind(2, Value{std::int64_t{n}});
        addAthlete.bind(3, Value{athleteName(random, woman)});
        addAthlete.bind(4, Value{std::string(woman ? "F" : "M")});
        // Each athlete gets its own block of 37 numbers: for n = 3 the licence lies between 20111
        // and 20147 and for n = 4 between 20148 and 20184, so licences never repeat within one
        // competition.
        addAthlete.bind(5, Value{"FEDAS-" + std::to_string(20000 + n * 37 + random.below(37))});
        addAthlete.bind(6, Value{std::string(random.pick(kTeams))});
        addAthlete.run();
        ++out.athletes;

        // The disciplines this athlete takes part in.
        std::vector<int> chosen(static_cast<std::size_t>(codes));
        for (int i = 0; i < codes; ++i)
            chosen[static_cast<std::size_t>(i)] = i;
        // A Fisher–Yates shuffle, then the first two to five indices are kept and sorted back into
        // code order, so marks are written discipline by discipline.
        if (!options.everyDiscipline) {
            for (int i = codes - 1; i > 0; --i)
                std::swap(chosen[static_cast<std::size_t>(i)],
                          chosen[static_cast<std::size_t>(random.below(i + 1))]);
            chosen.resize(static_cast<std::size_t>(random.between(2, 5)));
            std::sort(chosen.begin(), chosen.end());
        }
        // A steady athlete announces near their level in every discipline.
        const double level = random.normal(0, 1);
        for (int i : chosen) {
            const std::string& code = out.disciplines[static_cast<std::size_t>(i)];
            const Profile& p = profileOf(code);
            const bool timed = isTimedDiscipline(code);
            // For DIN, a man with level 1 and zero noise announces 140 + 0.7 × 35 = 164.5, which
            // rounds to 165; a woman at the same draw gets 148.05, which rounds to 148.
            double announced =
                (p.mean + (level * 0.7 + random.normal(0, 0.7)) * p.spread) * (woman ? 0.9 : 1.0);
            // Clamped to the profile's range first, then rounded, so stored values are whole
            // numbers within low and high.
            announced = std::round(std::clamp(announced, p.low, p.high));
            // For a timed discipline the announcement is a count of seconds: 300 is stored as 5
            // minutes and 0 seconds.
            const auto seconds = static_cast<std::int64_t>(announced);
            addMark.reset();
            addMark.bind(1, Value{out.id});
            addMark.bind(2, Value{std::int64_t{n}});
            addMark.bind(3, Value{code});
            // Timed marks leave Unidades null and use minutes and seconds; distance marks store
            // metres with zero minutes and seconds.
            addMark.bind(4, timed ? Value{} : Value{announced});
            addMark.bind(5, Value{timed ? seconds / 60 : std::int64_t{0}});
            addMark.bind(6, Value{timed ? seconds % 60 : std::int64_t{0}});
            addMark.run();
            ++out.announcements;
            // Without results only the announcement is written, and the generator draws nothing
            // more for this discipline.
            if (!options.results) continue;

            // The judges' findings: mostly clean performances near the announcement.
            const int draw = random.below(100);
            // Draws 0 to 83 give OK (84 %), 84 to 92 give BO (9 %) and 93 to 99 give NP (7 %).
            const Outcome outcome = draw < 84 ? Outcome::OK : draw < 93 ? Outcome::BO : Outcome::NP;
            // realised and remark start null and penalty starts at 0.0; an NP row keeps a null
            // performance.
            Value realised, penalty{0.0}, remark;
            if (outcome == Outcome::OK) {
                const double r =
                    timed ? announced + random.normal(0, 18) : announced + random.normal(-3, 9);
                // A rounded performance never goes below 30 s or 10 m.
                realised = Value{std::max(timed ? 30.0 : 10.0, std::round(r))};
                // About one clean performance in ten gets one of four penalty amounts and a
                // matching kind of remark, each drawn separately.
                if (random.percent(10)) {
                    static const char* const reasons[] = {
                        "Protocolo de superficie tardío", "Salida fuera de tiempo",
                        "Giro sin contacto con la pared", "Gafas retiradas tarde"};
                    static const double amounts[] = {1, 2, 3, 5};
                    penalty = Value{random.pick(amounts)};
                    remark = Value{std::string(random.pick(reasons))};
                }
            } else if (outcome == Outcome::BO) {
                realised = Value{0.0};
                remark = Value{std::string(random.percent(60) ? "Síncope en superficie"
                                                              : "Síncope subacuático")};
            } else {
                remark = Value{std::string("No se presenta")};
            }
            // Points as "Calcular Resultados" gives them; a timed row has no announced
            // distance, as the result rows copy it from the announcement.
            const double points =
                resultPoints(outcome, db::isNull(realised) ? 0.0 : std::get<double>(realised),
                             timed ? 0.0 : announced, std::get<double>(penalty));
            addResult.reset();
            addResult.bind(1, Value{out.id});
            addResult.bind(2, Value{code});
            addResult.bind(3, Value{std::int64_t{n}});
            addResult.bind(4, timed ? Value{} : Value{announced});
            // Tiempo holds the announced seconds for a timed row and 0 otherwise.
            addResult.bind(5, Value{timed ? seconds : std::int64_t{0}});
            addResult.bind(6, realised);
            addResult.bind(7, penalty);
            addResult.bind(8, Value{points});
            addResult.bind(9, remark);
            addResult.bind(10, Value{std::int64_t{outcomeCode(outcome)}});
            addResult.run();
            ++out.results;
        }
    }
    // Committed before the data module is refreshed, so the reopened datasets see the new rows.
    tx.commit();
    refreshDataModule(dm, out.id);
    return out;
}

void addDemoStartListParams(IniFile& ini, const DemoCompetition& competition) {
    // The timed disciplines in the morning, then the dynamic ones, one after another.
    std::vector<std::string> order;
    // Two passes keep code order within each group: timed disciplines first, then the rest.
    for (const auto& code : competition.disciplines)
        if (isTimedDiscipline(code)) order.push_back(code);
    for (const auto& code : competition.disciplines)
        if (!isTimedDiscipline(code)) order.push_back(code);
    // The first discipline starts at 8:30 and each later one 1 h 15 min after the previous one, so
    // the third starts at 11:00.
    TimeMs start = makeTime(8, 30);
    for (const auto& code : order) {
        StartListParams p;
        p.horaInicio = start;
        // Timed disciplines get longer warm-up and attempt times and four athletes at once; the
        // others get shorter times and two at once.
        if (isTimedDiscipline(code)) {
            p.tiempoCalentamiento = makeTime(0, 45);
            p.tiempoIntento1 = makeTime(0, 10);
            p.tiempoIntento2 = makeTime(0, 8);
            p.posicion = kPosicionMax;
            p.simultaneo = 4;
        } else {
            p.tiempoCalentamiento = makeTime(0, 30);
            p.tiempoIntento1 = makeTime(0, 6);
            p.tiempoIntento2 = makeTime(0, 5);
            p.posicion = 6;
            p.simultaneo = 2;
        }
        p.pausaCada = makeTime(1, 0);
        p.duracion = makeTime(0, 15);
        // Each discipline is written under its own section, built from the competition id and the
        // code.
        saveStartListParams(ini, seccionParametros(competition.id, code), p);
        start += makeTime(1, 15);
    }
}

} // namespace pelagor::demo
