// The save of one result from the result dialog, with its penalty codes, and the codes the
// results grid shows beside each row.
#include "core/Text.h"
#include "data/TDM.h"
#include "db/DbError.h"
#include "db/Schema.h"
#include "db/Statement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pelagor {

using db::Dataset;
using db::Value;

namespace {

constexpr const char* kPenaltyTable = "penalizaciones_resultado";

// A count as the file holds it: a whole number, or -1 for anything else (a text or a
// fraction written by another program), which no rule set can give.
long long countOf(const Value& stored) {
    if (const auto* whole = std::get_if<std::int64_t>(&stored)) return *whole;
    if (const auto* real = std::get_if<double>(&stored))
        if (std::abs(*real) < 1e15 && *real == std::trunc(*real))
            return static_cast<long long>(*real);
    if (const auto* text = std::get_if<std::string>(&stored)) {
        long long n = 0;
        const std::string t = trim(*text);
        const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), n);
        if (!t.empty() && error == std::errc() && end == t.data() + t.size()) return n;
    }
    return -1;
}

// The codes given, without those given 0 times, in code order: two lists that give the same
// codes the same number of times compare equal.
std::vector<GivenPenalty> normalised(std::vector<GivenPenalty> codes) {
    std::erase_if(codes, [](const GivenPenalty& g) { return g.count == 0; });
    std::stable_sort(codes.begin(), codes.end(),
                     [](const GivenPenalty& a, const GivenPenalty& b) { return a.code < b.code; });
    return codes;
}

Value textOrEmpty(const std::string& text) {
    return text.empty() ? Value{} : Value{text};
}

std::string resultName(const Value& part, const Value& code) {
    return "el resultado del participante " + shortText(db::displayText(part)) +
           " en la modalidad «" + shortText(db::displayText(code)) + "»";
}

} // namespace

std::vector<GivenPenalty> TDM::penalizacionesResultado(const Value& competition,
                                                       const std::string& code,
                                                       const Value& part) {
    std::vector<GivenPenalty> codes;
    if (!db::hasTable(fdCon, kPenaltyTable)) return codes;
    db::Statement read(fdCon, "SELECT codigo, veces FROM penalizaciones_resultado WHERE id_comp "
                              "= ? AND upper(Cod_apnea) = upper(?) AND id_part = ? ORDER BY rowid");
    read.bind(1, competition);
    read.bind(2, Value{code});
    read.bind(3, part);
    while (read.step())
        codes.push_back({db::displayText(read.column(0)), countOf(read.column(1))});
    return codes;
}

void TDM::readShownPenalties(Dataset& results) {
    mShownPenalties.clear();
    if (!db::hasTable(fdCon, kPenaltyTable)) return;
    const Value competition = results.param("codigo");
    // A rule set this program does not know disqualifies by no code; the codes still show.
    const RuleSet* rules = findRuleSet(ruleSetName(competition));
    db::Statement read(fdCon, "SELECT id_part, codigo, veces FROM penalizaciones_resultado "
                              "WHERE id_comp = ? AND upper(Cod_apnea) = upper(?) "
                              "ORDER BY id_part, rowid");
    read.bind(1, competition);
    read.bind(2, results.param("apnea"));
    std::string part, text;
    std::vector<GivenPenalty> codes;
    auto flush = [&] {
        if (codes.empty()) return;
        mShownPenalties[part] = {text, rules && disqualifyingCode(*rules, codes) != nullptr};
        codes.clear();
        text.clear();
    };
    while (read.step()) {
        std::string next = db::displayText(read.column(0));
        if (next != part) {
            flush();
            part = std::move(next);
        }
        GivenPenalty given{db::displayText(read.column(1)), countOf(read.column(2))};
        if (given.count == 0) continue;
        // A count is shown as the file holds it, one that no rule set gives included.
        const std::string count = db::displayText(read.column(2));
        text += (text.empty() ? "" : " ") + shortText(given.code, 20) +
                (given.count == 1 ? std::string() : "\u00d7" + shortText(count, 10));
        codes.push_back(std::move(given));
    }
    flush();
}

const TDM::ShownPenalties* TDM::shownPenalties(const Value& part) const {
    if (mShownPenalties.empty()) return nullptr;
    const auto it = mShownPenalties.find(db::displayText(part));
    return it == mShownPenalties.end() ? nullptr : &it->second;
}

void TDM::writePenalties(const ResultSave& save) {
    if (!db::hasTable(fdCon, kPenaltyTable))
        fdCon.exec("CREATE TABLE penalizaciones_resultado (id_comp INTEGER NOT NULL, Cod_apnea "
                   "VARCHAR(6) NOT NULL, id_part INTEGER NOT NULL, codigo VARCHAR(20) NOT NULL, "
                   "veces INTEGER NOT NULL, PRIMARY KEY (id_comp, Cod_apnea, id_part, codigo))");
    db::Statement remove(fdCon, "DELETE FROM penalizaciones_resultado WHERE id_comp = ? AND "
                                "Cod_apnea = ? AND id_part = ?");
    remove.bind(1, save.idComp);
    remove.bind(2, save.codApnea);
    remove.bind(3, save.idPart);
    remove.run();
    db::Statement insert(fdCon, "INSERT INTO penalizaciones_resultado (id_comp, Cod_apnea, "
                                "id_part, codigo, veces) VALUES (?, ?, ?, ?, ?) ON CONFLICT DO "
                                "UPDATE SET veces = veces + excluded.veces");
    for (const GivenPenalty& g : save.codes) {
        if (g.count == 0) continue;
        insert.reset();
        insert.bind(1, save.idComp);
        insert.bind(2, save.codApnea);
        insert.bind(3, save.idPart);
        insert.bind(4, Value{g.code});
        insert.bind(5, Value{static_cast<std::int64_t>(g.count)});
        insert.run();
    }
    registrarCambiosResultado(save.idComp, save.codApnea, save.idPart,
                              {{"Penalizaciones", textOrEmpty(penaltiesText(save.codesFilled)),
                                textOrEmpty(penaltiesText(save.codes))}});
}

void TDM::saveResultByKey(const ResultSave& save, const std::vector<std::size_t>& changed) {
    // Read inside the save's transaction: what it finds is what the save replaces.
    mResultByKey.close();
    mResultByKey.setParam("codigo", save.idComp);
    mResultByKey.setParam("apnea", save.codApnea);
    mResultByKey.setParam("part", save.idPart);
    mResultByKey.open();
    struct CloseAfter {
        Dataset& q;
        ~CloseAfter() {
            try {
                if (q.isEditing()) q.cancel();
                q.close();
            } catch (...) {
            }
        }
    } closeAfter{mResultByKey};
    if (mResultByKey.isEmpty())
        throw db::DbError("No se ha encontrado " + resultName(save.idPart, save.codApnea) +
                          ": puede que se haya borrado. No se ha guardado nada.");
    // Only what the user changed is written, and only while the file still holds there what
    // the dialog was filled with.
    for (std::size_t i : changed)
        if (!(mResultByKey.value(save.fields[i]) == save.filled[i]))
            throw db::DbError("Otra copia de Pelagor ha cambiado " +
                              resultName(save.idPart, save.codApnea) +
                              " desde que se abrió esta ventana. No se ha guardado nada: "
                              "vuelva a abrir el resultado para ver lo que tiene ahora.");
    if (changed.empty()) return;
    mResultByKey.edit();
    for (std::size_t i : changed)
        mResultByKey.setValue(save.fields[i], save.values[i]);
    mResultByKey.post();
}

void TDM::guardarResultado(Dataset& results, const ResultSave& save) {
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < save.fields.size(); ++i)
        if (!(save.values[i] == save.filled[i])) changed.push_back(i);
    const bool codesChanged = normalised(save.codes) != normalised(save.codesFilled);
    if (changed.empty() && !codesChanged) return;

    if (codesChanged) {
        // A code kept as the file had it (another program's) is written back as it was; a
        // code given now must be one the rule set can give.
        const std::vector<GivenPenalty> kept = normalised(save.codesFilled);
        const RuleSet* rules = findRuleSet(ruleSetName(save.idComp));
        for (const GivenPenalty& g : save.codes) {
            if (g.count == 0 || std::find(kept.begin(), kept.end(), g) != kept.end()) continue;
            const PenaltyCode* code = rules ? findPenaltyCode(*rules, g.code) : nullptr;
            if (!code)
                throw db::DbError("El código de penalización «" + shortText(g.code) +
                                  "» no es del reglamento de la competición. No se ha guardado "
                                  "nada.");
            if (g.count < 0 || g.count > code->maxCount())
                throw db::DbError(
                    "La penalización «" + g.code + "» no se puede dar " +
                    std::to_string(g.count) + " veces: " +
                    (code->perOccurrence ? "de 0 a " + std::to_string(code->maxCount()) + " veces"
                                         : std::string("se da una vez o ninguna")) +
                    ". No se ha guardado nada.");
        }
    }

    const std::vector<std::string> keyFields{"id_comp", "Cod_apnea", "id_part"};
    const std::vector<Value> key{save.idComp, save.codApnea, save.idPart};
    // The user may have moved to another row while the dialog was open: that row is current
    // again after saving.
    std::vector<Value> current;
    if (results.isOpen() && results.recNo() > 0 && results.state() != Dataset::State::Insert)
        for (const auto& f : keyFields)
            current.push_back(results.value(f));

    db::Transaction tx(fdCon);
    // The codes are replaced whole: only while the file still holds those the dialog was filled
    // with, or another copy's codes would be lost.
    if (codesChanged &&
        normalised(penalizacionesResultado(save.idComp, db::displayText(save.codApnea),
                                           save.idPart)) != normalised(save.codesFilled))
        throw db::DbError("Otra copia de Pelagor ha cambiado las penalizaciones de " +
                          resultName(save.idPart, save.codApnea) +
                          " desde que se abrió esta ventana. No se ha guardado nada: vuelva a "
                          "abrir el resultado para ver lo que tiene ahora.");
    const bool shown = results.isOpen() && results.locate(keyFields, key);
    if (shown && !changed.empty()) {
        results.edit();
        try {
            // A value the row shows newer than when the dialog was filled (another copy's)
            // is not put back.
            for (std::size_t i : changed)
                if (!(results.value(save.fields[i]) == save.values[i]))
                    results.setValue(save.fields[i], save.values[i]);
            results.post();
        } catch (...) {
            // The values stay in the dialog for another try; the row is left as the file has it.
            results.cancel();
            throw;
        }
    } else if (!shown) {
        saveResultByKey(save, changed);
    }
    if (codesChanged) writePenalties(save);
    tx.commit();
    notifySaved();

    if (shown && codesChanged && &results == &QResultados) {
        // The grid shows the codes and the card they give at once.
        readShownPenalties(results);
        results.calculatedFieldsChanged(results.recNo());
    }
    if (!current.empty() && current != key) results.locate(keyFields, current);
}

std::vector<std::int64_t> TDM::noSalen(const Value& competition, const std::string& code) {
    std::vector<std::int64_t> parts;
    if (!db::hasTable(fdCon, "no_salen")) return parts;
    db::Statement read(fdCon, "SELECT id_part FROM no_salen WHERE id_comp = ? AND upper(Cod_apnea) "
                              "= upper(?) ORDER BY id_part");
    read.bind(1, competition);
    read.bind(2, Value{code});
    while (read.step()) {
        const Value id = read.column(0);
        if (const auto* whole = std::get_if<std::int64_t>(&id)) parts.push_back(*whole);
    }
    return parts;
}

bool TDM::noSale(const Value& competition, const std::string& code, const Value& part) {
    if (!db::hasTable(fdCon, "no_salen")) return false;
    db::Statement read(fdCon, "SELECT 1 FROM no_salen WHERE id_comp = ? AND upper(Cod_apnea) = "
                              "upper(?) AND id_part = ?");
    read.bind(1, competition);
    read.bind(2, Value{code});
    read.bind(3, part);
    return read.step();
}

void TDM::marcarNoSale(const Value& competition, const std::string& code, std::int64_t part,
                       bool notStarting) {
    db::Transaction tx(fdCon);
    if (!db::hasTable(fdCon, "no_salen")) {
        if (!notStarting) return;
        fdCon.exec("CREATE TABLE no_salen (id_comp INTEGER NOT NULL, Cod_apnea VARCHAR(6) NOT "
                   "NULL, id_part INTEGER NOT NULL, PRIMARY KEY (id_comp, Cod_apnea, id_part))");
    }
    db::Statement write(fdCon, notStarting
                                   ? "INSERT OR IGNORE INTO no_salen VALUES (?, upper(?), ?)"
                                   : "DELETE FROM no_salen WHERE id_comp = ? AND upper(Cod_apnea) "
                                     "= upper(?) AND id_part = ?");
    write.bind(1, competition);
    write.bind(2, Value{code});
    write.bind(3, Value{part});
    write.run();
    tx.commit();
}

} // namespace pelagor
