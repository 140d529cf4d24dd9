// The live pages' snapshot: read from the file on the GUI thread, handed over under a lock.
#include "live/Snapshot.h"

#include "data/Rankings.h"

#include "core/Discipline.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/NumberFormat.h"
#include "core/RuleSets.h"
#include "core/StartListCalc.h"
#include "core/StartListParams.h"
#include "core/Text.h"
#include "data/TDM.h"
#include "db/Schema.h"
#include "db/Statement.h"

#include <algorithm>
#include <exception>
#include <unordered_map>

namespace pelagor::live {

using db::Value;

namespace {

// A number as the file holds it; a text another program wrote that is no number reads as 0,
// so that one odd row never hides the whole page.
double number(const Value& v) {
    // Any conversion error, or a result that is not a double, gives 0.
    try {
        const Value n = db::coerce(v, db::FieldType::Float);
        if (const auto* d = std::get_if<double>(&n)) return *d;
    } catch (const std::exception&) {
    }
    return 0;
}

// Null becomes nullopt rather than 0, so callers can tell a missing value from a zero;
// unconvertible text is nullopt too.
std::optional<std::int64_t> whole(const Value& v) {
    if (db::isNull(v)) return std::nullopt;
    try {
        const Value n = db::coerce(v, db::FieldType::Integer);
        if (const auto* i = std::get_if<std::int64_t>(&n)) return *i;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string text(const Value& v) {
    return db::isNull(v) ? std::string() : db::displayText(v);
}

// Marks are read in announced order and handed to computeStartList with this competition's and
// discipline's parameters from StartList.ini.
void readStartList(TDM& dm, const Value& competition, const IniFile& ini, DisciplineView& d) {
    // The start order of the start-list page.
    db::Statement read(dm.fdCon, "SELECT m.id_part, p.Nombre, m.Unidades, m.Minutos, m.Segundos "
                                 "FROM marcas m LEFT JOIN participantes p "
                                 "ON p.id_comp = m.id_comp AND p.id_part = m.id_part "
                                 "WHERE m.id_comp = ? AND upper(m.cod_apnea) = upper(?) "
                                 "ORDER BY m.unidades, m.minutos, m.segundos");
    read.bind(1, competition);
    read.bind(2, Value{d.code});
    std::vector<StartListEntry> entries;
    while (read.step()) {
        StartListEntry e;
        e.idPart = whole(read.column(0)).value_or(0);
        e.nombre = shortText(text(read.column(1)), 200);
        // unidades stays unset when the column is null, rather than reading as 0 as number() would
        // give.
        if (!db::isNull(read.column(2))) e.unidades = number(read.column(2));
        e.minutos = whole(read.column(3));
        e.segundos = whole(read.column(4));
        entries.push_back(std::move(e));
    }
    try {
        const auto id = whole(competition).value_or(0);
        const StartListParams params = loadStartListParams(ini, seccionParametros(id, d.code));
        const StartListTable table = computeStartList(entries, d.timed, params);
        d.startList.reserve(table.rows.size());
        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            const StartListRow& r = table.rows[i];
            StartRow row;
            // info may be shorter than rows; a row without info counts as a normal row with top 0.
            row.pause = i < table.info.size() && table.info[i].pause;
            row.topMs = i < table.info.size() ? table.info[i].top : 0;
            // Pause rows keep all their text fields empty; the page prints only "Pausa" for them.
            if (!row.pause) {
                row.order = r[kColOrden];
                row.name = r[kColNombre];
                row.announced = d.timed ? r[kColTiempoAnunciado] : r[kColMarcaAnunciada];
                row.warmUp = r[kColCalentamiento];
                row.call = r[kColTresMinutos];
                row.top = r[kColOT];
            }
            d.startList.push_back(std::move(row));
        }
    } catch (const std::exception& e) {
        // Rows pushed before the throw are dropped, so the page shows the problem instead of part
        // of a list.
        d.startList.clear();
        d.startListProblem = e.what();
    }
}

// The penalties of one participant in one discipline, as text, and whether any of them
// disqualifies.
struct Codes {
    std::string text;
    bool disqualified = false;
};

// Files without the penalties table give an empty map. Rows come sorted by id_part, so each
// participant's penalties are consecutive and are flushed when the id changes. For example, rows
// (3,A,1), (3,B,2), (5,A,1) give entries for 3 with two penalties and for 5 with one.
std::unordered_map<std::int64_t, Codes> readCodes(TDM& dm, const Value& competition,
                                                  const std::string& code, const RuleSet* rules) {
    std::unordered_map<std::int64_t, Codes> out;
    if (!db::hasTable(dm.fdCon, "penalizaciones_resultado")) return out;
    db::Statement read(dm.fdCon, "SELECT id_part, codigo, veces FROM penalizaciones_resultado "
                                 "WHERE id_comp = ? AND upper(Cod_apnea) = upper(?) "
                                 "ORDER BY id_part, rowid");
    read.bind(1, competition);
    read.bind(2, Value{code});
    std::int64_t part = 0;
    std::vector<GivenPenalty> given;
    auto flush = [&] {
        if (given.empty()) return;
        out[part] = {penaltiesText(given), rules && disqualifyingCode(*rules, given) != nullptr};
        given.clear();
    };
    while (read.step()) {
        const std::int64_t next = whole(read.column(0)).value_or(0);
        if (next != part) {
            flush();
            part = next;
        }
        // Rows counted 0 times are skipped; a null or unreadable count becomes −1 and is kept.
        const long long count = whole(read.column(2)).value_or(-1);
        if (count != 0) given.push_back({text(read.column(1)), count});
    }
    flush();
    return out;
}

void readResults(TDM& dm, const Value& competition, const RuleSet* rules, DisciplineView& d) {
    const auto codes = readCodes(dm, competition, d.code, rules);
    db::Statement read(dm.fdCon,
                       "SELECT r.id_part, p.Nombre, p.Sexo, p.Equipo, r.Marca_anunciada, "
                       "r.Tiempo, r.Unidades, r.Penal, r.Puntos, r.Observaciones, r.Resultado "
                       "FROM resultados r LEFT JOIN participantes p "
                       "ON p.id_comp = r.id_comp AND p.id_part = r.id_part "
                       "WHERE r.id_comp = ? AND upper(r.cod_apnea) = upper(?) "
                       "AND r.Resultado IS NOT NULL "
                       "ORDER BY r.marca_anunciada, r.tiempo, r.id_part");
    read.bind(1, competition);
    read.bind(2, Value{d.code});
    struct Ranked {
        double points;
        std::size_t row;
    };
    std::vector<Ranked> ranking;
    while (read.step()) {
        ResultRow r;
        r.part = whole(read.column(0)).value_or(0);
        r.name = shortText(text(read.column(1)), 200);
        r.sex = text(read.column(2));
        r.team = text(read.column(3));
        // Only an OK outcome shows the realised mark; any other outcome shows its own word in that
        // column.
        const Outcome outcome = storedOutcome(read.column(10));
        const double realised = number(read.column(6));
        const double penalty = number(read.column(7));
        const double points = number(read.column(8));
        r.announced =
            d.timed ? minSecText(number(read.column(5))) : formatShortest(number(read.column(4)));
        r.realised = outcome == Outcome::OK
                         ? (d.timed ? minSecText(realised) : formatPattern00_00(realised))
                         : std::string(outcomeText(outcome));
        r.penalty = formatShortest(penalty);
        r.points = formatPattern00_00(points);
        const auto found = codes.find(r.part);
        const bool disqualified = found != codes.end() && found->second.disqualified;
        if (found != codes.end()) r.codes = found->second.text;
        r.card = std::string(cardText(resultCard(true, outcome, penalty, disqualified)));
        r.remarks = text(read.column(9));
        // Negative points rank as 0. Rows are referenced by index because d.results keeps growing
        // while the list is built.
        ranking.push_back({std::max(points, 0.0), d.results.size()});
        d.results.push_back(std::move(r));
    }
    // Best points first; equal points in participant order, as the classification page ranks.
    std::stable_sort(ranking.begin(), ranking.end(), [&](const Ranked& a, const Ranked& b) {
        if (a.points != b.points) return a.points > b.points;
        return d.results[a.row].part < d.results[b.row].part;
    });
    // Positions are consecutive even on ties: two athletes with 80 points each get places 1 and 2.
    // The mark shown is the realised text, so a non-OK outcome shows its word.
    int position = 0;
    for (const Ranked& k : ranking) {
        const ResultRow& r = d.results[k.row];
        d.classification.push_back(
            {++position, r.name, r.sex, r.team, r.realised, formatPattern00_00(k.points)});
    }
}

} // namespace

namespace {

RankingView rankingView(std::string title, const RankingTable& table) {
    RankingView view;
    view.title = std::move(title);
    view.headers = table.headers;
    view.numeric = table.numeric;
    for (const RankingTable::Row& row : table.rows)
        view.rows.push_back({row.cells, row.bold});
    return view;
}

// The rankings across the disciplines, as the rankings page computes them.
void readRankings(TDM& dm, const Value& competition, const RuleSet* rules, Snapshot& s) {
    // With no disciplines, neither rankings nor a note are set.
    if (s.disciplines.empty()) return;
    // An unknown rule set (rules null) still gets the points rankings; only a known set that gives
    // no points is replaced by the note.
    if (rules && !givesPoints(*rules)) {
        s.rankingsNote = "El reglamento " + rules->name +
                         " clasifica por la marca de cada modalidad: no hay clasificación "
                         "general ni de clubes que sume puntos.";
        return;
    }
    const RankingInput input = dm.datosRankings(competition);
    const struct {
        const char* title;
        char sex;
    } overall[] = {{"General", 0}, {"General femenina", 'F'}, {"General masculina", 'M'}};
    for (const auto& o : overall) {
        AthleteFilter filter;
        filter.sex = o.sex;
        s.rankings.push_back(
            rankingView(o.title, overallTable(input, overallRanking(input, filter))));
    }
    s.rankings.push_back(
        rankingView("Clubes (las 3 mejores puntuaciones)",
                    clubTable(input, clubRanking(input, AthleteFilter{}, std::nullopt, 3))));
    s.rankings.push_back(rankingView("Podio", podiumTable(input, podium(input, std::nullopt))));
}

} // namespace

// With no current competition, or no row for its id, the snapshot is returned empty with
// hasCompetition false, which every page shows as "no competition open".
Snapshot buildSnapshot(TDM& dm) {
    Snapshot s;
    const Value competition = dm.currentCompetitionId();
    if (db::isNull(competition)) return s;
    {
        db::Statement read(dm.fdCon, "SELECT Nombre, Lugar, Fecha FROM competiciones WHERE id = ?");
        read.bind(1, competition);
        if (!read.step()) return s;
        s.hasCompetition = true;
        s.competition = text(read.column(0));
        s.place = text(read.column(1));
        s.date = text(read.column(2));
    }
    const RuleSet* rules = findRuleSet(dm.ruleSetName(competition));
    std::vector<std::string> codes;
    {
        db::Statement read(dm.fdCon,
                           "SELECT codigo FROM Tipos_Apneas WHERE id_comp = ? ORDER BY codigo");
        read.bind(1, competition);
        while (read.step())
            codes.push_back(text(read.column(0)));
    }
    // The immediately called lambda keeps the ini const while containing a read failure.
    const IniFile ini = [] {
        try {
            return IniFile(dataFolderFile("StartList.ini"));
        } catch (const std::exception&) {
            // An unreadable file times the start lists by the file defaults, as a missing one.
            return IniFile(std::string());
        }
    }();
    // Disciplines follow the alphabetical order of their codes from the query above, and that is
    // the order of the sections on every page.
    for (const std::string& code : codes) {
        DisciplineView d;
        d.code = code;
        d.name = dm.disciplineName(code);
        d.timed = isTimedDiscipline(code);
        readStartList(dm, competition, ini, d);
        readResults(dm, competition, rules, d);
        s.disciplines.push_back(std::move(d));
    }
    readRankings(dm, competition, rules, s);
    return s;
}

// The store starts with an empty snapshot, so current() never returns null, even before the first
// publish.
SnapshotStore::SnapshotStore() : mCurrent(std::make_shared<const Snapshot>()) {}

// The version is assigned here under the lock, overwriting any value the caller set, so versions
// grow with each publish. Readers still holding the previous pointer keep that snapshot alive
// until they release it.
void SnapshotStore::publish(Snapshot snapshot) {
    std::lock_guard lock(mMutex);
    snapshot.version = mNextVersion++;
    mCurrent = std::make_shared<const Snapshot>(std::move(snapshot));
}

// The returned pointer can be read without the lock: the snapshot is const and a later publish
// replaces the pointer, not the object.
std::shared_ptr<const Snapshot> SnapshotStore::current() const {
    std::lock_guard lock(mMutex);
    return mCurrent;
}

std::uint64_t SnapshotStore::version() const {
    std::lock_guard lock(mMutex);
    return mCurrent->version;
}

} // namespace pelagor::live
