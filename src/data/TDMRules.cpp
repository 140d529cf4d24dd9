// The record rules of the data module: defaults of new rows, the disciplines of a saved
// competition, the removal of a competition's rows and the checks of an announced performance.
#include "core/Text.h"
#include "data/TDM.h"
#include "db/DbError.h"
#include "db/Schema.h"
#include "db/Statement.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace pelagor {

using db::Dataset;
using db::Value;

void TDM::QParticipantesNewRecord(Dataset& dataSet) {
    dataSet.setValue("id_comp", currentCompetitionId());
}

void TDM::QTiposApneaNewRecord(Dataset& dataSet) {
    dataSet.setValue("id_comp", currentCompetitionId());
}

void TDM::QMarcasNewRecord(Dataset& dataSet) {
    dataSet.setValue("id_comp", currentCompetitionId());
    dataSet.setValue("Cod_apnea", Value{currentDisciplineCode()});
    // The start list reads both in every row, distance disciplines included.
    dataSet.setValue("Minutos", Value{std::int64_t{0}});
    dataSet.setValue("Segundos", Value{std::int64_t{0}});
}

void TDM::QCompeticionesAfterPost(Dataset& dataSet) {
    const Value id = dataSet.value("id");
    if (!QTiposApnea.isOpen()) QTiposApnea.open();
    db::ControlsDisabled quietCatalogue(qPruebas);
    db::ControlsDisabled quietDisciplines(QTiposApnea);
    const int catalogueRow = qPruebas.recNo();
    db::Statement held(fdCon, "SELECT 1 FROM Tipos_Apneas WHERE id_comp = ? AND upper(codigo) = ?");
    std::vector<std::string> tooLong;
    db::BatchGuard batch(fdCon);
    for (qPruebas.first(); !qPruebas.eof(); qPruebas.next()) {
        // Codes are kept in upper case; a catalogue row from an older file may not be.
        const std::string code = toUpperAscii(qPruebas.asString("Codigo"));
        // A code the announced performances cannot hold would stop every later save.
        if (utf8Length(code) > static_cast<std::size_t>(kMaxDisciplineCode)) {
            tooLong.push_back("«" + shortText(code) + "»");
            continue;
        }
        held.reset();
        held.bind(1, id);
        held.bind(2, Value{code});
        const bool present = held.step();
        held.reset();
        if (present) continue;
        QTiposApnea.append();
        try {
            QTiposApnea.setValue("id_comp", id);
            QTiposApnea.setValue("codigo", Value{code});
            QTiposApnea.post();
        } catch (...) {
            // The user never typed this row: it must not stay on the screen in editing.
            QTiposApnea.cancel();
            throw;
        }
    }
    batch.commit();
    qPruebas.setRecNo(catalogueRow);
    if (!tooLong.empty()) {
        std::string list;
        for (std::size_t i = 0; i < tooLong.size(); ++i)
            list += (i == 0 ? "" : (i + 1 == tooLong.size() ? " y " : ", ")) + tooLong[i];
        message((tooLong.size() == 1
                     ? "No se ha dado a la competición la modalidad " + list + ": su código tiene"
                     : "No se han dado a la competición las modalidades " + list +
                           ": sus códigos tienen") +
                " más de " + std::to_string(kMaxDisciplineCode) +
                " caracteres, y las marcas, los resultados y las clasificaciones guardan el "
                "código con " +
                std::to_string(kMaxDisciplineCode) +
                " caracteres como máximo. Acorte el código en el listado de pruebas.");
    }
}

void TDM::QCompeticionesBeforeDelete(Dataset& dataSet) {
    // The dataset layer runs this and the deletion of the competition in one transaction.
    // The id is bound as a value, as the file holds it, never pasted into the statement.
    Value id = dataSet.value("id");
    static const char* const tables[] = {"Delete from resultados", "Delete from marcas",
                                         "Delete from participantes", "Delete from tipos_apneas"};
    fdqTodo.close();
    for (const char* statement : tables) {
        fdqTodo.clearSql();
        fdqTodo.addSql(statement);
        fdqTodo.addSql("where id_comp = :id");
        fdqTodo.setParam("id", id);
        fdqTodo.execute();
    }
    // Its rule set, where one was chosen, the penalty codes of its results and their history:
    // a competition made later with the same id starts without them.
    for (const char* table :
         {"reglamento_competicion", "penalizaciones_resultado", "historial_resultados",
          "no_salen", "datos_participante", "categorias"}) {
        if (!db::hasTable(fdCon, table)) continue;
        db::Statement remove(fdCon, std::string("DELETE FROM ") + table + " WHERE id_comp = ?");
        remove.bind(1, id);
        remove.run();
    }
}

void TDM::QMarcasBeforePost(Dataset& dataSet) {
    // The rule acts on the dataset being saved (qMarcas, or qMarcasStartList).
    dataSet.setValue("Cod_apnea", Value{toUpperAscii(dataSet.asString("Cod_apnea"))});
    if (dataSet.asInteger("Minutos") > 59 || dataSet.asInteger("Segundos") > 59) {
        message("Los minutos y/o segundos no pueden ser > de 59");
        dataSet.cancel();
        throw db::SilentAbort();
    }
    actualizarResultados();
    if (!QResultados.locate({"id_comp", "id_part"},
                            {dataSet.value("id_comp"), dataSet.value("id_part")}))
        return;
    if (QResultados.asFloat("Marca_anunciada") != dataSet.asFloat("Unidades") &&
        QResultados.asFloat("Unidades") > 0) {
        message("Ya hay un valor en la marca registrada\r\nNo se puede modificar el valor de la "
                "marca anunciada");
        dataSet.cancel();
        throw db::SilentAbort();
    }
}

namespace {
void checkDisciplineCode(Dataset& dataSet, const char* field) {
    const std::string code = trim(dataSet.asString(field));
    if (utf8Length(code) > static_cast<std::size_t>(kMaxDisciplineCode))
        throw db::DbError(
            "El código «" + shortText(code) + "» tiene más de " +
            std::to_string(kMaxDisciplineCode) +
            " caracteres. Las marcas, los resultados y las clasificaciones guardan el "
            "código con " +
            std::to_string(kMaxDisciplineCode) +
            " caracteres como máximo: use un código más corto.");
    const std::string upper = toUpperAscii(code);
    if (upper != dataSet.asString(field)) dataSet.setValue(field, Value{upper});
}
} // namespace

void TDM::qPruebasBeforePost(Dataset& dataSet) {
    checkDisciplineCode(dataSet, "Codigo");
}

void TDM::QTiposApneaBeforePost(Dataset& dataSet) {
    checkDisciplineCode(dataSet, "codigo");
}

void TDM::guardarMarcasImportadas(const std::vector<ImportedMark>& marks) {
    const Value competition = currentCompetitionId();
    if (db::isNull(competition) || marks.empty()) return;
    // What the file holds of the competition, read once: each announcement's stored code (its
    // letter case as another program may have written it) and each result's values.
    std::unordered_map<std::string, Value> storedCode;
    {
        db::Statement read(fdCon, "SELECT id_part, Cod_apnea FROM marcas WHERE id_comp = ?");
        read.bind(1, competition);
        while (read.step())
            storedCode.emplace(db::displayText(read.column(0)) + "|" +
                                   toUpperAscii(db::displayText(read.column(1))),
                               read.column(1));
    }
    std::unordered_map<std::string, std::pair<double, double>> results;
    {
        db::Statement read(fdCon, "SELECT id_part, Cod_apnea, Marca_anunciada, Unidades FROM "
                                  "resultados WHERE id_comp = ?");
        read.bind(1, competition);
        auto number = [&read](int c) {
            const Value v = read.column(c);
            if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
            if (const auto* d = std::get_if<double>(&v)) return *d;
            return 0.0;
        };
        while (read.step())
            results[db::displayText(read.column(0)) + "|" +
                    toUpperAscii(db::displayText(read.column(1)))] = {number(2), number(3)};
    }
    db::Statement updateDistance(fdCon, "UPDATE marcas SET Unidades = ? WHERE id_comp = ? AND "
                                        "id_part = ? AND Cod_apnea = ?");
    db::Statement updateTime(fdCon, "UPDATE marcas SET Minutos = ?, Segundos = ? WHERE id_comp = "
                                    "? AND id_part = ? AND Cod_apnea = ?");
    db::Statement insert(fdCon, "INSERT INTO marcas (id_comp, id_part, Cod_apnea, Unidades, "
                                "Minutos, Segundos) VALUES (?, ?, ?, ?, ?, ?)");
    for (const ImportedMark& m : marks) {
        const std::string code = toUpperAscii(m.code);
        const std::string key = std::to_string(m.idPart) + "|" + code;
        const std::string who = "El participante " + std::to_string(m.idPart) + " en la modalidad «" +
                                shortText(code) + "»: ";
        if (m.minutes < 0 || m.minutes > 59 || m.seconds < 0 || m.seconds > 59)
            throw db::DbError(who + "los minutos y/o segundos no pueden ser > de 59");
        // An announced distance is not changed under a realised one.
        if (!m.timed)
            if (const auto r = results.find(key);
                r != results.end() && r->second.first != m.metres && r->second.second > 0)
                throw db::DbError(who + "ya hay un valor en la marca registrada; no se puede "
                                        "modificar el valor de la marca anunciada");
        const Value part{m.idPart};
        if (const auto stored = storedCode.find(key); stored != storedCode.end()) {
            db::Statement& update = m.timed ? updateTime : updateDistance;
            update.reset();
            int n = 1;
            if (m.timed) {
                update.bind(n++, Value{std::int64_t{m.minutes}});
                update.bind(n++, Value{std::int64_t{m.seconds}});
            } else {
                update.bind(n++, Value{m.metres});
            }
            update.bind(n++, competition);
            update.bind(n++, part);
            update.bind(n++, stored->second);
            update.run();
            continue;
        }
        insert.reset();
        insert.bind(1, competition);
        insert.bind(2, part);
        insert.bind(3, Value{code});
        insert.bind(4, m.timed ? Value{} : Value{m.metres});
        insert.bind(5, Value{std::int64_t{m.timed ? m.minutes : 0}});
        insert.bind(6, Value{std::int64_t{m.timed ? m.seconds : 0}});
        insert.run();
        storedCode.emplace(key, Value{code});
    }
    // Their rows no longer follow the file: closed, they are read again when a page opens them
    // (reading them here would cost a third of the import).
    for (Dataset* q : {&qMarcas, &qMarcasStartList})
        if (q->isOpen()) q->close();
    notifySaved();
}

} // namespace pelagor
