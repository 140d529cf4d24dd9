// The data module's athlete details (year of birth, nationality), age categories and the rows
// the overall and club rankings, the podium and the diplomas are computed from.
#include "core/Discipline.h"
#include "core/NumberFormat.h"
#include "core/Text.h"
#include "data/TDM.h"
#include "db/DbError.h"
#include "db/Schema.h"
#include "db/Statement.h"

#include <charconv>
#include <ctime>
#include <unordered_map>

namespace pelagor {

using db::Dataset;
using db::Value;

namespace {
// The athletes' details table; every reader and writer checks hasTable first, because a file may
// never have had a detail typed and so lacks it.
constexpr const char* kDetailsTable = "datos_participante";
// The age categories table, created inside the transaction of the first guardarCategorias.
constexpr const char* kCategoriesTable = "categorias";

// A value counts as absent when it is null or its display text is only spaces, so " " is blank
// just like an empty cell.
bool blank(const Value& v) {
    return db::isNull(v) || trim(db::displayText(v)).empty();
}

// A number as the file holds it; a text another program wrote counts as 0.
double number(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    // Text that parseDecimal reads as a number gives that number; only unreadable text and null
    // fall through to 0.
    if (const auto* s = std::get_if<std::string>(&v))
        if (const std::optional<double> parsed = parseDecimal(*s)) return *parsed;
    return 0;
}

// Integers pass straight through. Anything else is accepted only when from_chars consumes the
// whole trimmed display text: "1985" and " 1985 " give 1985, while "1985.0", "19 85", "85a" and
// empty text give nothing.
std::optional<std::int64_t> wholeNumber(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    const std::string text = trim(db::displayText(v));
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// The years of birth of a competition's athletes by number, as the categories read them: a year
// another program stored as text gives none. Empty without the details' table.
std::unordered_map<std::int64_t, std::optional<int>> birthYears(db::Connection& con,
                                                                const Value& competition) {
    std::unordered_map<std::int64_t, std::optional<int>> years;
    // The map is keyed by athlete number. An athlete with a details row but an unreadable year
    // maps to an empty optional, not to a missing key.
    if (!db::hasTable(con, kDetailsTable)) return years;
    db::Statement read(con, "SELECT id_part, nacimiento FROM datos_participante WHERE id_comp = ?");
    read.bind(1, competition);
    // The current year is read once and used to judge every row.
    const int now = TDM::anioActual();
    while (read.step())
        if (const auto part = wholeNumber(read.column(0)))
            years[*part] = parseBirthYear(db::displayText(read.column(1)), now, nullptr);
    return years;
}
} // namespace

// The local calendar year from the system clock. localtime_r is the POSIX re-entrant form, and
// tm_year counts years since 1900, hence the addition.
int TDM::anioActual() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_year + 1900;
}

// A left join keeps athletes without a details row, showing null Nacimiento and Nacionalidad. This
// must run again whenever the table appears or disappears, since the query names it.
void TDM::setParticipantsSql() {
    // The details come from their own table once it exists; a file without it shows them empty.
    QParticipantes.setSqlLine(
        0, db::hasTable(fdCon, kDetailsTable)
               ? "Select * from (select p.*, d.nacimiento as Nacimiento, d.nacionalidad as "
                 "Nacionalidad from participantes p left join datos_participante d on "
                 "(d.id_comp = p.id_comp and d.id_part = p.id_part)) participantes_datos"
               : "Select *  from participantes");
}

// Does nothing when the table exists. Otherwise it creates the table and switches QParticipantes
// to the joined query.
void TDM::prepararDatosParticipante() {
    if (db::hasTable(fdCon, kDetailsTable)) return;
    fdCon.exec("CREATE TABLE IF NOT EXISTS datos_participante (id_comp INTEGER NOT NULL, id_part "
               "INTEGER NOT "
               "NULL, nacimiento INTEGER, nacionalidad VARCHAR(30), PRIMARY KEY (id_comp, "
               "id_part))");
    setParticipantsSql();
    // Made inside a transaction that is then rolled back, the table is gone again: the
    // participants are read without it.
    if (fdCon.inTransaction())
        fdCon.onRollback(&mBirthYears, [this] {
            setParticipantsSql();
            if (QParticipantes.isOpen()) QParticipantes.refresh();
        });
}

void TDM::QParticipantesBeforePost(Dataset& dataSet) {
    const Value birth = dataSet.value("Nacimiento");
    const bool editing = dataSet.state() == Dataset::State::Edit;
    // A year another program stored as text stays as it is until the user changes it.
    if (!blank(birth) && !(editing && birth == dataSet.previousValue("Nacimiento"))) {
        std::string error;
        // parseBirthYear fills `error` with the reason. Throwing here aborts the post and leaves
        // the row in editing.
        if (!parseBirthYear(db::displayText(birth), anioActual(), &error))
            throw db::DbError("Participante " + shortText(dataSet.asString("id_part")) + " (" +
                              shortText(dataSet.asString("Nombre")) + "): " + error +
                              " No se ha guardado nada.");
        // The year is stored trimmed, so " 1990 " is posted as "1990".
        dataSet.setValue("Nacimiento", Value{trim(db::displayText(birth))});
    }
    // Made here, before the save's own transaction, so that a failed save never takes the
    // table back while the participants' query already reads it.
    if (!db::hasTable(fdCon, kDetailsTable) && !fdCon.inTransaction() &&
        (!blank(birth) || !blank(dataSet.value("Nacionalidad"))))
        prepararDatosParticipante();
}

void TDM::QParticipantesAfterWrite(Dataset& dataSet) {
    // Without the table and with both details blank there is nothing to write. Otherwise the table
    // is made here, possibly inside the save's transaction, where prepararDatosParticipante's
    // rollback hook covers it.
    if (!db::hasTable(fdCon, kDetailsTable)) {
        if (blank(dataSet.value("Nacimiento")) && blank(dataSet.value("Nacionalidad"))) return;
        prepararDatosParticipante();
    }
    const bool editing = dataSet.state() == Dataset::State::Edit;
    const Value comp = dataSet.value("id_comp"), part = dataSet.value("id_part");
    // An athlete number that is not a whole number gets no details row.
    if (!wholeNumber(part)) return;
    if (editing) {
        // A changed number takes the details the file holds with it (another copy may have
        // written them since this one read the list), leaving nothing behind at the old one.
        const Value before = dataSet.previousValue("id_part");
        // Any row already at the new number is deleted first, so the UPDATE of the key cannot
        // collide with it. The old row is then moved onto the new number.
        if (before != part) {
            db::Statement clear(fdCon,
                                "DELETE FROM datos_participante WHERE id_comp = ? AND id_part = ?");
            clear.bind(1, comp);
            clear.bind(2, part);
            clear.run();
            db::Statement move(fdCon, "UPDATE datos_participante SET id_part = ? WHERE id_comp = "
                                      "? AND id_part = ?");
            move.bind(1, part);
            move.bind(2, dataSet.previousValue("id_comp"));
            move.bind(3, before);
            move.run();
        }
    }
    // Only the details the user changed are written, so that a detail another copy saved
    // meanwhile is not put back to what this copy read.
    const std::string birth = trim(db::displayText(dataSet.value("Nacimiento")));
    const std::string nationality = trim(db::displayText(dataSet.value("Nacionalidad")));
    // On insert both details count as changed. When editing, only a detail whose value differs
    // from the one read is written.
    const bool birthChanged =
        !editing || dataSet.previousValue("Nacimiento") != dataSet.value("Nacimiento");
    const bool nationalityChanged =
        !editing || dataSet.previousValue("Nacionalidad") != dataSet.value("Nacionalidad");
    // The upsert inserts the key with just this column, or updates just this column of an existing
    // row, so the other detail keeps whatever the file holds.
    auto write = [&](const char* column, const Value& value) {
        db::Statement upsert(
            fdCon, std::string("INSERT INTO datos_participante (id_comp, id_part, ") + column +
                       ") VALUES (?, ?, ?) ON CONFLICT (id_comp, "
                       "id_part) DO UPDATE SET " +
                       column + " = excluded." + column);
        upsert.bind(1, comp);
        upsert.bind(2, part);
        upsert.bind(3, value);
        upsert.run();
    };
    // A year is kept as a number; one another program left as text stays text.
    const auto year = wholeNumber(Value{birth});
    // On a new row an empty detail is not written, so no empty row is created. When editing, an
    // emptied detail writes NULL to clear it.
    if (birthChanged && !(birth.empty() && !editing))
        write("nacimiento", birth.empty() ? Value{} : year ? Value{*year} : Value{birth});
    if (nationalityChanged && !(nationality.empty() && !editing))
        write("nacionalidad", nationality.empty() ? Value{} : Value{nationality});
    // A row left with both details null is removed, so clearing both details leaves no row behind.
    db::Statement empty(fdCon, "DELETE FROM datos_participante WHERE id_comp = ? AND id_part = ? "
                               "AND nacimiento IS NULL AND nacionalidad IS NULL");
    empty.bind(1, comp);
    empty.bind(2, part);
    empty.run();
}

// The athlete's details go with the athlete. The key is taken from the row's current id_comp and
// id_part.
void TDM::QParticipantesBeforeDelete(Dataset& dataSet) {
    if (!db::hasTable(fdCon, kDetailsTable)) return;
    db::Statement remove(fdCon, "DELETE FROM datos_participante WHERE id_comp = ? AND id_part = ?");
    remove.bind(1, dataSet.value("id_comp"));
    remove.bind(2, dataSet.value("id_part"));
    remove.run();
}

void TDM::guardarDatosParticipantes(const std::vector<AthleteDetails>& details) {
    const Value comp = currentCompetitionId();
    // With no current competition or an empty list nothing is written.
    if (db::isNull(comp) || details.empty()) return;
    // One statement per detail, so that a detail not given keeps the value the file holds.
    db::Statement year(fdCon, "INSERT INTO datos_participante (id_comp, id_part, nacimiento) "
                              "VALUES (?, ?, ?) ON CONFLICT (id_comp, id_part) DO UPDATE SET "
                              "nacimiento = excluded.nacimiento");
    db::Statement nation(fdCon, "INSERT INTO datos_participante (id_comp, id_part, nacionalidad) "
                                "VALUES (?, ?, ?) ON CONFLICT (id_comp, id_part) DO UPDATE SET "
                                "nacionalidad = excluded.nacionalidad");
    for (const AthleteDetails& d : details) {
        if (d.birthYear) {
            const auto whole = wholeNumber(Value{*d.birthYear});
            year.reset();
            year.bind(1, comp);
            year.bind(2, Value{d.idPart});
            // Blank becomes NULL, a whole number an integer, and any other text is stored trimmed
            // as text, the same rule as a typed year.
            year.bind(3, trim(*d.birthYear).empty() ? Value{}
                         : whole                    ? Value{*whole}
                                                    : Value{trim(*d.birthYear)});
            year.run();
        }
        if (d.nationality) {
            nation.reset();
            nation.bind(1, comp);
            nation.bind(2, Value{d.idPart});
            nation.bind(3, trim(*d.nationality).empty() ? Value{} : Value{trim(*d.nationality)});
            nation.run();
        }
    }
}

// The year is the first four characters of the competition's Fecha, taken when they form a whole
// number from kFirstBirthYear up to 9999. A null competition, a missing row or any other start
// falls back to the current year.
int TDM::anioCompeticion(const Value& competition) {
    if (!db::isNull(competition)) {
        db::Statement read(fdCon, "SELECT Fecha FROM competiciones WHERE id = ?");
        read.bind(1, competition);
        if (read.step()) {
            const std::string date = db::displayText(read.column(0));
            if (const auto year = wholeNumber(Value{date.substr(0, 4)});
                year && *year >= kFirstBirthYear && *year < 10000)
                return static_cast<int>(*year);
        }
    }
    return anioActual();
}

bool TDM::categoriasGuardadas(const Value& competition) {
    // Categories count as saved only if the table exists and holds at least one row for the
    // competition. An empty saved list therefore reads as not saved.
    if (db::isNull(competition) || !db::hasTable(fdCon, kCategoriesTable)) return false;
    db::Statement read(fdCon, "SELECT 1 FROM categorias WHERE id_comp = ?");
    read.bind(1, competition);
    return read.step();
}

std::vector<Category> TDM::categorias(const Value& competition) {
    std::vector<Category> list;
    if (categoriasGuardadas(competition)) {
        db::Statement read(fdCon, "SELECT nombre, sexo, desde, hasta FROM categorias WHERE "
                                  "id_comp = ? ORDER BY orden");
        read.bind(1, competition);
        while (read.step()) {
            Category c;
            c.name = db::displayText(read.column(0));
            const std::string sex = toUpperAscii(trim(db::displayText(read.column(1))));
            // After trimming and upper-casing, only "M" or "F" gives a sex; anything else,
            // including null, gives 0.
            c.sex = sex == "M" || sex == "F" ? sex[0] : 0;
            // A bound another program left as text reads as a range no athlete is in.
            c.from = static_cast<int>(wholeNumber(read.column(2)).value_or(1));
            c.to = static_cast<int>(wholeNumber(read.column(3)).value_or(0));
            list.push_back(std::move(c));
        }
        return list;
    }
    return defaultCategories(anioCompeticion(competition));
}

std::vector<std::string> TDM::guardarCategorias(const Value& competition,
                                                const std::vector<Category>& categories) {
    if (db::isNull(competition)) return {};
    // Bounds are checked against the current year before anything is written. Each error becomes
    // one CRLF-separated line of the thrown message.
    const CategoryCheck check = checkCategories(categories, anioActual());
    if (!check.errors.empty()) {
        std::string text = "No se han guardado las categorías:";
        for (const std::string& e : check.errors)
            text += "\r\n" + e;
        throw db::DbError(text);
    }
    db::Transaction tx(fdCon);
    if (!db::hasTable(fdCon, kCategoriesTable))
        fdCon.exec("CREATE TABLE IF NOT EXISTS categorias (id_comp INTEGER NOT NULL, orden INTEGER "
                   "NOT NULL, "
                   "nombre VARCHAR(20) NOT NULL, sexo VARCHAR(1), desde INTEGER NOT NULL, hasta "
                   "INTEGER NOT NULL, PRIMARY KEY (id_comp, orden))");
    // The competition's old list is replaced whole. With an empty `categories` only this delete
    // runs, so categorias later falls back to the defaults.
    db::Statement remove(fdCon, "DELETE FROM categorias WHERE id_comp = ?");
    remove.bind(1, competition);
    remove.run();
    db::Statement insert(fdCon, "INSERT INTO categorias (id_comp, orden, nombre, sexo, desde, "
                                "hasta) VALUES (?, ?, ?, ?, ?, ?)");
    std::int64_t order = 0;
    for (const Category& c : categories) {
        insert.reset();
        insert.bind(1, competition);
        insert.bind(2, Value{++order});
        insert.bind(3, Value{trim(c.name)});
        insert.bind(4, c.sex == 0 ? Value{} : Value{std::string(1, c.sex)});
        insert.bind(5, Value{std::int64_t{c.from}});
        insert.bind(6, Value{std::int64_t{c.to}});
        insert.run();
    }
    // Nothing is committed until every row has been inserted.
    tx.commit();
    return check.overlaps;
}

// Birth years are cached only while a category is chosen, and only for the competition current at
// this call; choosing none empties the cache.
void TDM::setCategoriaClasificacion(std::optional<Category> category) {
    mCategoriaClasificacion = std::move(category);
    mBirthYears.clear();
    const Value comp = currentCompetitionId();
    if (!mCategoriaClasificacion || db::isNull(comp)) return;
    mBirthYears = birthYears(fdCon, comp);
}

std::string TDM::filtroClasificacion(const std::string& sexPattern) const {
    // Without a category the filter is on the sexo column. With one it is on grupo with an "S"
    // prefix, so "M" gives "grupo like 'SM'" and "%" gives "grupo like 'S%'".
    if (!mCategoriaClasificacion) return "sexo like '" + sexPattern + "'";
    return "grupo like 'S" + sexPattern + "'";
}

RankingInput TDM::datosRankings(const Value& competition) {
    RankingInput in;
    if (db::isNull(competition)) return in;
    std::unordered_map<std::string, std::size_t> codeIndex;
    {
        db::Statement read(fdCon,
                           "SELECT codigo FROM Tipos_Apneas WHERE id_comp = ? ORDER BY codigo");
        read.bind(1, competition);
        while (read.step()) {
            const std::string code = db::displayText(read.column(0));
            // Codes are matched case-insensitively. The first spelling in codigo order is kept,
            // and codeIndex maps its upper-case form to its position in in.codes.
            if (codeIndex.emplace(toUpperAscii(code), in.codes.size()).second)
                in.codes.push_back(code);
        }
    }
    std::unordered_map<std::int64_t, std::size_t> athleteIndex;
    {
        db::Statement read(fdCon, "SELECT id_part, Nombre, Sexo, Equipo FROM participantes WHERE "
                                  "id_comp = ? ORDER BY id_part");
        read.bind(1, competition);
        while (read.step()) {
            // Rows whose id_part is not a whole number are skipped. Each athlete gets one empty
            // points slot and one mark slot per discipline.
            const auto id = wholeNumber(read.column(0));
            if (!id) continue;
            RankedAthlete a;
            a.id = *id;
            a.name = db::displayText(read.column(1));
            a.sex = toUpperAscii(trim(db::displayText(read.column(2))));
            a.team = db::displayText(read.column(3));
            a.points.resize(in.codes.size());
            a.marks.resize(in.codes.size());
            athleteIndex.emplace(a.id, in.athletes.size());
            in.athletes.push_back(std::move(a));
        }
    }
    // Years only reach athletes listed above; details of an athlete number not in participantes
    // are ignored.
    for (const auto& [id, year] : birthYears(fdCon, competition))
        if (const auto a = athleteIndex.find(id); a != athleteIndex.end())
            in.athletes[a->second].birthYear = year;
    db::Statement read(fdCon, "SELECT id_part, Cod_apnea, Puntos, Unidades FROM resultados WHERE "
                              "id_comp = ?");
    read.bind(1, competition);
    // Whether each discipline is timed is worked out once per code rather than once per result
    // row.
    std::vector<bool> timed(in.codes.size());
    for (std::size_t d = 0; d < in.codes.size(); ++d)
        timed[d] = isTimedDiscipline(in.codes[d]);
    while (read.step()) {
        const auto id = wholeNumber(read.column(0));
        if (!id) continue;
        const auto a = athleteIndex.find(*id);
        const auto d = codeIndex.find(toUpperAscii(db::displayText(read.column(1))));
        // Results of an unknown athlete or a discipline code not in the catalogue are skipped.
        if (a == athleteIndex.end() || d == codeIndex.end()) continue;
        RankedAthlete& athlete = in.athletes[a->second];
        // The best row of the discipline, never below 0, as the classification takes it.
        const double points = std::max(0.0, number(read.column(2)));
        std::optional<double>& best = athlete.points[d->second];
        // The first row read always fills an empty slot, even with 0 points. A later row replaces
        // it only with strictly more points, so on a tie the mark of the row read first stays.
        if (best && points <= *best) continue;
        best = points;
        const double units = number(read.column(3));
        // A timed discipline's units are shown as minutes and seconds; any other is shown through
        // the 00.00 pattern.
        athlete.marks[d->second] = timed[d->second] ? minSecText(units) : formatPattern00_00(units);
    }
    return in;
}

} // namespace pelagor
