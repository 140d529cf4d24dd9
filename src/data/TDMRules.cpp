// The record rules of the data module: defaults of new rows, the disciplines of a saved
// competition, the removal of a competition's rows and the checks of an announced performance.
#include "core/Text.h"
#include "data/TDM.h"
#include "db/DbError.h"
#include "db/Schema.h"
#include "db/Statement.h"

#include <string>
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
         {"reglamento_competicion", "penalizaciones_resultado", "historial_resultados"}) {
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
    double announced = 0, realised = 0;
    if (mBulkAnnouncements > 0) {
        // The results of the competition, read from the file once for the whole bulk.
        const Value competition = dataSet.value("id_comp");
        if (!mBulkResults || !(mBulkResults->competition == competition)) {
            mBulkResults = std::make_unique<BulkResults>();
            mBulkResults->competition = competition;
            db::Statement read(fdCon, "SELECT id_part, upper(Cod_apnea), Marca_anunciada, "
                                      "Unidades FROM resultados WHERE id_comp = ?");
            read.bind(1, competition);
            auto number = [&read](int c) {
                const Value v = read.column(c);
                if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
                if (const auto* d = std::get_if<double>(&v)) return *d;
                return 0.0;
            };
            while (read.step())
                mBulkResults->values[db::displayText(read.column(0)) + "|" +
                                     db::displayText(read.column(1))] = {number(2), number(3)};
        }
        const auto found = mBulkResults->values.find(
            db::displayText(dataSet.value("id_part")) + "|" +
            toUpperAscii(db::displayText(dataSet.value("Cod_apnea"))));
        if (found == mBulkResults->values.end()) return;
        announced = found->second.first;
        realised = found->second.second;
    } else {
        actualizarResultados();
        if (!QResultados.locate({"id_comp", "id_part"},
                                {dataSet.value("id_comp"), dataSet.value("id_part")}))
            return;
        announced = QResultados.asFloat("Marca_anunciada");
        realised = QResultados.asFloat("Unidades");
    }
    if (announced != dataSet.asFloat("Unidades") && realised > 0) {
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

TDM::BulkAnnouncements::~BulkAnnouncements() {
    if (--mDm.mBulkAnnouncements > 0) return;
    mDm.mBulkResults.reset();
    try {
        if (mDm.QTiposApnea.isOpen()) mDm.actualizarResultados();
    } catch (...) {
        // The grid is read again at its next opening.
    }
}

} // namespace pelagor
