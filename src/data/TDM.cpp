// The data module: datasets, connection and refresh operations.
#include "data/TDM.h"
#include "core/Discipline.h"

#include "core/Errors.h"
#include "core/NumberFormat.h"
#include "core/Text.h"
#include "core/TimeValue.h"
#include "db/Busy.h"
#include "db/DbError.h"
#include "db/Schema.h"
#include "db/Statement.h"

#include <charconv>
#include <ctime>
#include <unordered_map>

namespace pelagor {

using db::Dataset;
using db::FieldDef;
using db::FieldType;
using db::Value;

// Global pointer to the data module. The destructor resets it only while it still points at the
// instance being destroyed.
TDM* DM = nullptr;

// Every dataset is bound to the same connection, fdCon, under its own name.
TDM::TDM()
    : QCompeticiones(fdCon, "QCompeticiones"), QParticipantes(fdCon, "QParticipantes"),
      QTiposApnea(fdCon, "QTiposApnea"), qPruebas(fdCon, "qPruebas"), qMarcas(fdCon, "qMarcas"),
      qMarcasStartList(fdCon, "qMarcasStartList"), QResultados(fdCon, "QResultados"),
      qResPopulation(fdCon, "qResPopulation"), qMarcasPopulation(fdCon, "qMarcasPopulation"),
      qClasificacion(fdCon, "qClasificacion"), fdqTodo(fdCon, "fdqTodo") {
    // This must run before the loop below. The loop captures whatever afterPost and beforeDelete
    // setUpDatasets assigned; run in the other order, setUpDatasets would overwrite the wrappers,
    // and saves on those datasets would stop reaching notifySaved.
    setUpDatasets();
    // The rows the live pages show: a save, or a removal, has them read again.
    for (Dataset* q : {&QParticipantes, &qMarcas, &qMarcasStartList, &QResultados}) {
        // After the dataset's own rules, which stay as they are.
        q->afterPost = [this, rule = q->afterPost](Dataset& d) {
            // The rule was copied when the wrapper was built. An empty one is skipped: for
            // example, qMarcas gets no afterPost of its own, so only notifySaved runs.
            if (rule) rule(d);
            notifySaved();
        };
        q->beforeDelete = [this, rule = q->beforeDelete](Dataset& d) {
            // The same wrapping as afterPost, so a removal on these four datasets also reaches the
            // save listeners.
            if (rule) rule(d);
            notifySaved();
        };
    }
    // The datasets are opened only after all fields and hooks are in place.
    DataModuleCreate();
}

TDM::~TDM() {
    // Another instance that has since taken the global keeps it.
    if (DM == this) DM = nullptr;
}

void TDM::setUpDatasets() {
    // The file name is set on every connect, before the connection opens.
    fdCon.beforeConnect = [this](db::Connection& c) { fdConBeforeConnect(c); };
    // A newly created file gets its schema; an existing file only has its schema checked.
    fdCon.afterConnect = [](db::Connection& c, bool created) {
        if (created)
            db::createSchema(c);
        else
            db::verifySchema(c);
    };

    // QCompeticiones
    QCompeticiones.setSql({"Select * from competiciones"});
    QCompeticiones.setUpdateTable("competiciones");
    // The competition id is an auto-increment key, so new rows get it from the file.
    QCompeticiones.addField(FieldDef::integer("id").asKey().asAutoIncrement());
    QCompeticiones.addField(FieldDef::date("Fecha"));
    QCompeticiones.addField(FieldDef::string("Nombre", 50));
    QCompeticiones.addField(FieldDef::string("Lugar", 50));
    QCompeticiones.afterPost = [this](Dataset& d) { QCompeticionesAfterPost(d); };
    QCompeticiones.beforeDelete = [this](Dataset& d) { QCompeticionesBeforeDelete(d); };

    // QParticipantes
    QParticipantes.setSql(
        {"Select *  from participantes", "where id_comp = :codigo", "ORDER by id_part"});
    QParticipantes.setUpdateTable("participantes");
    // The key is (id_comp, id_part): the same participant number may appear once in each
    // competition.
    QParticipantes.addField(FieldDef::integer("id_comp")
                                .asKey()
                                .asRequired()
                                .withLabel("Competición")
                                .belongsTo("competiciones", "id"));
    QParticipantes.addField(
        FieldDef::integer("id_part").asKey().asRequired().withLabel("ID (número de participante)"));
    QParticipantes.addField(FieldDef::string("Nombre", 40));
    QParticipantes.addField(FieldDef::string("Sexo", 1));
    QParticipantes.addField(FieldDef::string("Licencia", 15));
    QParticipantes.addField(FieldDef::string("Equipo", 30));
    QParticipantes.addField(FieldDef::string("Nacimiento", 10).notStored());
    QParticipantes.addField(FieldDef::string("Nacionalidad", 30).notStored());
    // New rows, validation, writes and deletes of participants go through the member methods named
    // here.
    QParticipantes.onNewRecord = [this](Dataset& d) { QParticipantesNewRecord(d); };
    QParticipantes.beforePost = [this](Dataset& d) { QParticipantesBeforePost(d); };
    QParticipantes.afterWrite = [this](Dataset& d) { QParticipantesAfterWrite(d); };
    QParticipantes.beforeDelete = [this](Dataset& d) { QParticipantesBeforeDelete(d); };
    // Shown when a save hits an existing (id_comp, id_part). The number is taken from the row
    // being saved.
    QParticipantes.duplicateKeyMessage = [](Dataset& d) {
        return "Ya existe un participante con el número " + shortText(d.asString("id_part")) +
               " en esta competición.";
    };

    // qPruebas (before QTiposApnea, whose names it looks up)
    qPruebas.setSql({"Select * from tipos_pruebas", "order by codigo"});
    // Codigo is the only key of the catalogue, so the same code can exist only once.
    qPruebas.setUpdateTable("tipos_pruebas");
    qPruebas.addField(
        FieldDef::string("Codigo", 7).asKey().asCode().asRequired().withLabel("Código"));
    qPruebas.addField(FieldDef::string("Nombre", 30));
    qPruebas.beforePost = [this](Dataset& d) { qPruebasBeforePost(d); };
    qPruebas.duplicateKeyMessage = [](Dataset& d) {
        return "Ya existe en el catálogo una modalidad con el código «" +
               shortText(d.asString("Codigo")) + "».";
    };

    // QTiposApnea
    QTiposApnea.setSql(
        {"Select * from Tipos_Apneas", "where id_comp = :codigo", "order by codigo"});
    QTiposApnea.setUpdateTable("Tipos_Apneas");
    QTiposApnea.addField(FieldDef::integer("id_comp")
                             .asKey()
                             .asRequired()
                             .withLabel("Competición")
                             .belongsTo("competiciones", "id"));
    // Only the code is stored. Nombre is read from qPruebas by matching this dataset's codigo to
    // the catalogue's Codigo.
    QTiposApnea.addField(FieldDef::lookup("Nombre", 40, qPruebas, "codigo", "Codigo", "Nombre"));
    QTiposApnea.addField(
        FieldDef::string("codigo", 7).asKey().asCode().asRequired().withLabel("Código"));
    QTiposApnea.onNewRecord = [this](Dataset& d) { QTiposApneaNewRecord(d); };
    QTiposApnea.beforePost = [this](Dataset& d) { QTiposApneaBeforePost(d); };
    QTiposApnea.duplicateKeyMessage = [](Dataset& d) {
        return "La competición ya tiene la modalidad «" + shortText(d.asString("codigo")) + "».";
    };

    // qMarcas and qMarcasStartList
    auto marcasFields = [this](Dataset& q, const char* participantName) {
        q.setUpdateTable("marcas");
        q.addField(FieldDef::integer("id_comp")
                       .asKey()
                       .asRequired()
                       .withLabel("Competición")
                       .belongsTo("competiciones", "id"));
        q.addField(FieldDef::integer("id_part").asKey().asRequired().withLabel(
            "ID (número de participante)"));
        q.addField(
            FieldDef::string("Cod_apnea", 6).asKey().asCode().asRequired().withLabel("Modalidad"));
        q.addField(FieldDef::floating("Unidades"));
        q.addField(FieldDef::integer("Minutos"));
        q.addField(FieldDef::integer("Segundos"));
        q.addField(
            FieldDef::lookup(participantName, 40, QParticipantes, "id_part", "id_part", "Nombre"));
        q.beforePost = [this](Dataset& d) { QMarcasBeforePost(d); };
        q.onNewRecord = [this](Dataset& d) { QMarcasNewRecord(d); };
        q.duplicateKeyMessage = [](Dataset& d) {
            return "El participante " + shortText(d.asString("id_part")) +
                   " ya tiene una marca anunciada en la modalidad «" +
                   shortText(d.asString("Cod_apnea")) + "».";
        };
    };
    // The code is compared with upper() on both sides, so "dyn" and "DYN" select the same
    // announcements. This query and the start list differ only in their order.
    qMarcas.setSql({"Select * from marcas",
                    "where id_comp = :codigo and upper(cod_apnea) = upper(:apnea)",
                    "order by  id_part"});
    // Only qMarcas also gets the discipline name looked up from the catalogue.
    marcasFields(qMarcas, "NombreParticipante");
    qMarcas.addField(
        FieldDef::lookup("NombreApnea", 30, qPruebas, "Cod_apnea", "Codigo", "Nombre"));
    // The start list sorts by the announced performance (units, then minutes, then seconds)
    // instead of by participant.
    qMarcasStartList.setSql({"Select * from marcas",
                             "where id_comp = :codigo and upper(cod_apnea) = upper(:apnea)",
                             "order by unidades, minutos, segundos "});
    marcasFields(qMarcasStartList, "Nombreparticipante");

    // QResultados and qResPopulation
    auto resultFields = [](Dataset& q) {
        q.setUpdateTable("resultados");
        q.addField(FieldDef::integer("id_comp")
                       .asKey()
                       .asRequired()
                       .withLabel("Competición")
                       .belongsTo("competiciones", "id"));
        q.addField(
            FieldDef::string("Cod_apnea", 6).asKey().asCode().asRequired().withLabel("Modalidad"));
        q.addField(FieldDef::integer("id_part").asKey().asRequired().withLabel("Participante"));
        q.addField(FieldDef::floating("Marca_anunciada"));
        q.addField(FieldDef::largeInt("Tiempo"));
        q.addField(FieldDef::floating("Unidades"));
        q.addField(FieldDef::floating("Penal"));
        q.addField(FieldDef::floating("Puntos"));
        q.addField(FieldDef::string("Observaciones", 30));
        q.duplicateKeyMessage = [](Dataset& d) {
            return "Ya hay un resultado del participante " + shortText(d.asString("id_part")) +
                   " en la modalidad «" + shortText(d.asString("Cod_apnea")) + "».";
        };
    };
    // The third SQL line (index 2), the order clause, is the one cambiarOrdenResultado replaces.
    QResultados.setSql({"Select * from resultados",
                        "where id_comp = :codigo  and upper(cod_apnea) = upper(:apnea)",
                        "order by marca_anunciada, tiempo"});
    resultFields(QResultados);
    // The name is looked up on the composite key, so a participant number that exists in several
    // competitions resolves within this row's competition.
    QResultados.addField(FieldDef::lookup("NombrePart", 40, QParticipantes, "id_comp;id_part",
                                          "id_comp;id_part", "Nombre"));
    QResultados.addField(FieldDef::calculated("tiempoFormateado", FieldType::String, 10));
    QResultados.addField(FieldDef::calculated("TiempoRealFormat", FieldType::String, 20));
    // Resultado is declared here and on mResultByKey, but not on qResPopulation, so
    // crearResultados never reads or writes the outcome.
    QResultados.addField(FieldDef::integer("Resultado"));
    QResultados.addField(FieldDef::calculated("Tarjeta", FieldType::String, 10));
    QResultados.addField(FieldDef::calculated("Penalizaciones", FieldType::String, 60));
    QResultados.onCalcFields = [this](Dataset& d) { QResultadosCalcFields(d); };
    // readShownPenalties runs after each fetch. The calculated fields and calcularPuntos then look
    // up penalty codes by participant with shownPenalties.
    QResultados.afterFetch = [this](Dataset& d) { readShownPenalties(d); };
    QResultados.onNewRecord = [this](Dataset& d) { QResultadosNewRecord(d); };
    // Each write records the changed tracked fields in the history table.
    QResultados.afterWrite = [this](Dataset& d) { QResultadosAfterWrite(d); };

    // One result by its key, for the result dialog's save of a row QResultados does not hold.
    mResultByKey.setSql({"Select * from resultados",
                         "where id_comp = :codigo and cod_apnea = :apnea and id_part = :part"});
    resultFields(mResultByKey);
    mResultByKey.addField(FieldDef::integer("Resultado"));
    // A save through this dataset is logged to the history exactly as one through QResultados.
    mResultByKey.afterWrite = [this](Dataset& d) { QResultadosAfterWrite(d); };

    // The rows of the competition being opened: the search below looks only among them, and
    // the opening then stays in proportion to the competition, not to the whole file.
    qResPopulation.setSql({"Select * from resultados", "where id_comp = :codigo"});
    // No calculated fields or lookups: crearResultados only locates, appends and posts on this
    // dataset.
    resultFields(qResPopulation);
    // The announcements of the competition being opened, read once for all its disciplines.
    qMarcasPopulation.setSql(
        {"Select * from marcas", "where id_comp = :codigo", "order by id_part"});
    // No key and no update table: the announcements are only read, by row index, in
    // crearResultados.
    for (const char* name : {"id_comp", "id_part", "Minutos", "Segundos"})
        qMarcasPopulation.addField(FieldDef::integer(name));
    qMarcasPopulation.addField(FieldDef::string("Cod_apnea", 6).asCode());
    qMarcasPopulation.addField(FieldDef::floating("Unidades"));

    // qClasificacion
    qClasificacion.setSql({"Select * from clasificacion_modalidad",
                           "where id_comp = :codigo and upper(cod_apnea) = upper(:apnea)",
                           // Equal points in participant order, so that the screen, the
                           // sheet and the file always agree on the positions.
                           "order by cod_apnea, puntos desc, id_part"});
    // crearResultados' counterpart for the ranking is calcularClasificacion, which writes through
    // this update table.
    qClasificacion.setUpdateTable("clasificacion_modalidad");
    qClasificacion.addField(FieldDef::integer("id_comp")
                                .asKey()
                                .asRequired()
                                .withLabel("Competición")
                                .belongsTo("competiciones", "id"));
    qClasificacion.addField(
        FieldDef::string("Cod_apnea", 6).asKey().asCode().asRequired().withLabel("Modalidad"));
    qClasificacion.addField(
        FieldDef::integer("id_part").asKey().asRequired().withLabel("Participante"));
    qClasificacion.addField(FieldDef::floating("Puntos"));
    qClasificacion.addField(FieldDef::string("Sexo", 1));
    qClasificacion.addField(FieldDef::lookup("Nombre", 40, QParticipantes, "id_comp;id_part",
                                             "id_comp;id_part", "Nombre"));
    // The position is derived from the record number in qClasificacionCalcFields, so it follows
    // the SQL order above.
    qClasificacion.addField(FieldDef::calculated("orden", FieldType::Integer));
    qClasificacion.addField(FieldDef::lookup("Equipo", 35, QParticipantes, "id_comp;id_part",
                                             "id_comp;id_part", "Equipo"));
    // A formatted mark, built by calcularClasificacion as text of at most 6 characters.
    qClasificacion.addField(FieldDef::string("Marca", 6));
    // Sex after "S" (within the age category shown) or "N", for the category filter.
    qClasificacion.addField(FieldDef::calculated("Grupo", FieldType::String, 2));
    // orden and Grupo are filled by qClasificacionCalcFields.
    qClasificacion.onCalcFields = [this](Dataset& d) { qClasificacionCalcFields(d); };
    qClasificacion.duplicateKeyMessage = [](Dataset& d) {
        return "Ya hay una fila de clasificación del participante " +
               shortText(d.asString("id_part")) + " en la modalidad «" +
               shortText(d.asString("Cod_apnea")) + "».";
    };
}

void TDM::DataModuleCreate() {
    // Participants, disciplines and announcements are filtered by :codigo (and :apnea). Here they
    // open with whatever parameters they already hold; actualizar is the method that sets them.
    QCompeticiones.open();
    // Sets the participants' SQL before QParticipantes opens, the same order actualizar keeps.
    setParticipantsSql();
    QParticipantes.open();
    QTiposApnea.open();
    qMarcas.open();
    qPruebas.open();
}

void TDM::fdConBeforeConnect(db::Connection& connection) {
    // Called through beforeConnect, so every connection of fdCon opens the same file.
    connection.setDatabase(kDatabaseFileName);
}

Value TDM::currentCompetitionId() const {
    // A closed competitions dataset gives a null id. Passed on as :codigo, it makes id_comp = NULL
    // match no row, so the dependent datasets open empty.
    if (!QCompeticiones.isOpen()) return Value{};
    return QCompeticiones.value("id");
}

std::string TDM::currentCompetitionName() const {
    if (!QCompeticiones.isOpen()) return {};
    return QCompeticiones.asString("Nombre");
}

std::string TDM::currentDisciplineCode() const {
    // The code of the row QTiposApnea is on, or an empty string when it is closed.
    if (!QTiposApnea.isOpen()) return {};
    return QTiposApnea.asString("codigo");
}

// Maps a stored outcome to OK, BO or NP. For example: integer 1 gives OK; 0, null or a blank text
// gives BO; 1.5, 2 or a text that parseDecimal rejects gives NP; a text "1" that parses gives OK.
Outcome storedOutcome(const Value& stored) {
    // Other programs may have stored a text ("OK") or a fraction (1.5): only 1 is OK and only
    // 0 (or nothing) is BO, so that such a row is scored and still opens.
    double number = 0;
    if (const auto* i = std::get_if<std::int64_t>(&stored)) {
        number = static_cast<double>(*i);
    } else if (const auto* d = std::get_if<double>(&stored)) {
        number = *d;
    } else if (const auto* s = std::get_if<std::string>(&stored)) {
        // A text of only spaces and tabs counts as empty, like a null value.
        if (s->find_first_not_of(" \t") == std::string::npos) return Outcome::BO;
        const std::optional<double> parsed = parseDecimal(*s);
        if (!parsed) return Outcome::NP;
        number = *parsed;
    }
    if (number == 1) return Outcome::OK;
    if (number == 0) return Outcome::BO;
    return Outcome::NP;
}

namespace {
// Created on demand by setRuleSet, so an older file may lack it.
constexpr const char* kRuleSetTable = "reglamento_competicion";
} // namespace

// The house rule set is used when the competition is null, the table does not exist yet, or the
// competition has no row in it.
std::string TDM::ruleSetName(const Value& competition) {
    if (db::isNull(competition) || !db::hasTable(fdCon, kRuleSetTable)) return houseRuleSet().name;
    db::Statement read(fdCon, "SELECT reglamento FROM reglamento_competicion WHERE id_comp = ?");
    read.bind(1, competition);
    return read.step() ? db::displayText(read.column(0)) : houseRuleSet().name;
}

// Throws instead of falling back when the stored name matches no known rule set. calcularPuntos
// calls this before taking the write lock, so no points are written then.
const RuleSet& TDM::ruleSetOf(const Value& competition) {
    const std::string name = ruleSetName(competition);
    if (const RuleSet* rules = findRuleSet(name)) return *rules;
    throw db::DbError("La competición está guardada con el reglamento «" + shortText(name) +
                      "», que este programa no conoce (los que conoce son Pelagor, AIDA y CMAS). "
                      "No se ha calculado nada: elija su reglamento en la lista de "
                      "competiciones.");
}

void TDM::setRuleSet(const Value& competition, const std::string& name) {
    if (db::isNull(competition)) return;
    // The name is checked before the transaction starts, so an unknown name leaves the file
    // untouched.
    if (!findRuleSet(name)) throw db::DbError("El reglamento «" + shortText(name) + "» no existe.");
    // The table creation and the write share one transaction: a failure before commit takes both
    // back.
    db::Transaction tx(fdCon);
    if (!db::hasTable(fdCon, kRuleSetTable))
        fdCon.exec("CREATE TABLE reglamento_competicion (id_comp INTEGER NOT NULL PRIMARY KEY, "
                   "reglamento VARCHAR(20) NOT NULL)");
    // Upsert on id_comp: a competition has at most one rule set, and a second call replaces the
    // first.
    db::Statement write(fdCon, "INSERT INTO reglamento_competicion (id_comp, reglamento) VALUES "
                               "(?, ?) ON CONFLICT (id_comp) DO UPDATE SET reglamento = "
                               "excluded.reglamento");
    write.bind(1, competition);
    write.bind(2, Value{name});
    write.run();
    tx.commit();
}

// Looks up the catalogue name. An unknown code, for example "XYZ", is returned as it stands.
std::string TDM::disciplineName(const std::string& code) {
    const Value name = qPruebas.lookup({"Codigo"}, {Value{code}}, "Nombre");
    return db::isNull(name) ? code : db::displayText(name);
}

namespace {
// The dataset is closed before its parameters change and reopened with them, so the rows always
// match the parameters.
void reopen(Dataset& q, const Value& codigo) {
    q.close();
    q.setParam("codigo", codigo);
    q.open();
}
// The overload for queries filtered by both competition and discipline code.
void reopen(Dataset& q, const Value& codigo, const std::string& apnea) {
    q.close();
    q.setParam("codigo", codigo);
    q.setParam("apnea", Value{apnea});
    q.open();
}
} // namespace

// Reopens the dependent datasets for the current competition. QTiposApnea is reopened before the
// discipline code is read, so the announcements and results follow the row QTiposApnea is on after
// reopening. With no discipline, the code is empty and those three datasets match nothing.
void TDM::actualizar() {
    const Value id = currentCompetitionId();
    setParticipantsSql();
    reopen(QParticipantes, id);
    reopen(QTiposApnea, id);
    const std::string apnea = currentDisciplineCode();
    reopen(qMarcas, id, apnea);
    reopen(qMarcasStartList, id, apnea);
    reopen(QResultados, id, apnea);
}

void TDM::cerrarDatasets() {
    // Only open datasets are closed, so this may be called whatever state each one is in.
    for (Dataset* q : {&QCompeticiones, &QParticipantes, &QTiposApnea, &qPruebas, &qMarcas,
                       &qMarcasStartList, &QResultados, &qResPopulation, &qMarcasPopulation,
                       &qClasificacion, &fdqTodo, &mResultByKey})
        if (q->isOpen()) q->close();
}

// locate also moves QTiposApnea to the chosen discipline. An unknown code leaves both
// QTiposApnea's position and q as they were. q's SQL must have both :codigo and :apnea parameters.
void TDM::cambiarModalidad(Dataset& q, const std::string& capnea) {
    if (!QTiposApnea.isOpen() || !QTiposApnea.locate("codigo", Value{capnea})) return;
    reopen(q, currentCompetitionId(), capnea);
}

void TDM::actualizarResultados() {
    // The competition is taken from the discipline row rather than from QCompeticiones. A closed
    // QTiposApnea gives a null id and an empty code, so QResultados opens empty.
    const Value competition = QTiposApnea.isOpen() ? QTiposApnea.value("id_comp") : Value{};
    reopen(QResultados, competition, currentDisciplineCode());
}

void TDM::QResultadosCalcFields(Dataset& dataSet) {
    // Tiempo holds whole seconds (crearResultados stores minutes × 60 + seconds, for example 3 min
    // 15 s as 195) and is formatted as minutes and seconds.
    dataSet.setValue("tiempoFormateado",
                     Value{minSecText(static_cast<double>(dataSet.asInteger("Tiempo")))});
    dataSet.setValue("TiempoRealFormat", Value{minSecText(dataSet.asFloat("Unidades"))});
    // A penalty another program stored as text counts as a deduction.
    double penalty = 0;
    // A Penal that does not convert, for example the text "amarilla", counts as 1, so any nonzero
    // value means a deduction.
    try {
        penalty = dataSet.asFloat("Penal");
    } catch (const ConversionError&) {
        penalty = 1;
    }
    const Value outcome = dataSet.value("Resultado");
    // Null when the participant has no penalty codes. Then disqualified counts as false, and
    // Penalizaciones is not set.
    const ShownPenalties* codes = shownPenalties(dataSet.value("id_part"));
    dataSet.setValue(
        "Tarjeta",
        Value{std::string(cardText(resultCard(!db::isNull(outcome), storedOutcome(outcome), penalty,
                                              codes && codes->disqualified)))});
    if (codes) dataSet.setValue("Penalizaciones", Value{codes->text});
}

// New rows take the competition and discipline currently shown, so the user types only the
// participant and the values.
void TDM::QResultadosNewRecord(Dataset& dataSet) {
    dataSet.setValue("id_comp", currentCompetitionId());
    dataSet.setValue("Cod_apnea", Value{currentDisciplineCode()});
}

namespace {
constexpr const char* kHistoryTable = "historial_resultados";
} // namespace

// Builds the list of tracked fields whose value changed and hands it to registrarCambiosResultado.
void TDM::QResultadosAfterWrite(Dataset& dataSet) {
    static const char* const tracked[] = {"Resultado", "Unidades", "Penal", "Puntos"};
    // In Edit state previousValue holds the value before the save. Any other state (a new row)
    // starts from null, so a new row with Unidades 150 and Puntos empty logs only Unidades.
    const bool saved = dataSet.state() == Dataset::State::Edit;
    std::vector<ResultChange> changes;
    for (const char* field : tracked) {
        Value before = saved ? dataSet.previousValue(field) : Value{};
        Value after = dataSet.value(field);
        // A new row counts as a change only for what it was given.
        if (!(before == after) && !(db::isNull(before) && db::isNull(after)))
            changes.push_back({field, std::move(before), std::move(after)});
    }
    // The key values come from the row as saved; an empty list writes nothing.
    registrarCambiosResultado(dataSet.value("id_comp"), dataSet.value("Cod_apnea"),
                              dataSet.value("id_part"), changes);
}

void TDM::registrarCambiosResultado(const Value& competition, const Value& code, const Value& part,
                                    const std::vector<ResultChange>& changes) {
    // Nothing to record means no table is created and no statement is prepared.
    if (changes.empty()) return;
    // Prepared once per transaction: a transaction rolled back takes a table it made with it.
    if (!mHistoryInsert || mHistoryGeneration != fdCon.generation() ||
        mHistoryTransaction != fdCon.transactionSerial()) {
        // The old statement is released before the table may be created and the statement prepared
        // again.
        mHistoryInsert.reset();
        if (!db::hasTable(fdCon, kHistoryTable))
            fdCon.exec("CREATE TABLE historial_resultados (id_comp INTEGER NOT NULL, Cod_apnea "
                       "VARCHAR(6) NOT NULL, id_part INTEGER NOT NULL, momento VARCHAR(19) NOT "
                       "NULL, campo VARCHAR(20) NOT NULL, anterior TEXT, nuevo TEXT)");
        mHistoryInsert = std::make_unique<db::Statement>(
            fdCon, "INSERT INTO historial_resultados (id_comp, Cod_apnea, id_part, momento, "
                   "campo, anterior, nuevo) VALUES (?, ?, ?, ?, ?, ?, ?)");
        mHistoryGeneration = fdCon.generation();
        mHistoryTransaction = fdCon.transactionSerial();
    }
    // All fields changed by one save share the same timestamp.
    const std::string when = localTimestamp();
    for (const ResultChange& change : changes) {
        db::Statement& insert = *mHistoryInsert;
        // The cached statement is reset before each new set of bindings.
        insert.reset();
        insert.bind(1, competition);
        insert.bind(2, code);
        insert.bind(3, part);
        insert.bind(4, Value{when});
        insert.bind(5, Value{change.field});
        insert.bind(6, change.before);
        insert.bind(7, change.after);
        insert.run();
    }
}

// Returns one line per recorded change, for example "momento · Unidades: 140 → 150", with the
// lines in rowid order. A file without the history table gives an empty list instead of an error.
std::vector<std::string> TDM::historialResultado(const Value& competition, const std::string& code,
                                                 const Value& part) {
    std::vector<std::string> lines;
    if (!db::hasTable(fdCon, kHistoryTable)) return lines;
    db::Statement read(fdCon, "SELECT momento, campo, anterior, nuevo FROM historial_resultados "
                              "WHERE id_comp = ? AND upper(Cod_apnea) = upper(?) AND id_part = ? "
                              "ORDER BY rowid");
    read.bind(1, competition);
    // The code is compared with upper() on both sides, matching the history's stored code whatever
    // its letter case.
    read.bind(2, Value{code});
    read.bind(3, part);
    // Numbers are kept as the file writes them ("150.0") and shown as the program shows them.
    auto shown = [](const Value& v) {
        if (db::isNull(v)) return std::string("(vacío)");
        const std::string text = db::displayText(v);
        double number = 0;
        // Only a text that from_chars reads completely counts as a number. "150.0" is reformatted
        // through formatShortest, while "12abc" stops early and is shown as text.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (!text.empty() && error == std::errc() && end == text.data() + text.size())
            return formatShortest(number);
        return shortText(text);
    };
    while (read.step())
        lines.push_back(db::displayText(read.column(0)) + " · " + db::displayText(read.column(1)) +
                        ": " + shown(read.column(2)) + " → " + shown(read.column(3)));
    return lines;
}

// Replaces the order clause (SQL line index 2) and reopens. The parameters stay as they were, and
// controls are disabled while the dataset is closed and reopened.
void TDM::cambiarOrdenResultado(const std::string& campoOrden) {
    db::ControlsDisabled quiet(QResultados);
    QResultados.close();
    QResultados.setSqlLine(2, "Order by " + campoOrden);
    QResultados.open();
}

// Creates or refreshes one result row per announcement of the competition, for the disciplines
// from the row QTiposApnea is on to its end. The competition is taken from qMarcas' :codigo
// parameter, and everything is written under one write lock and committed once.
void TDM::crearResultados() {
    if (!QTiposApnea.isOpen()) return;
    db::BusyScope busy; // one busy cursor for the whole loop, not one per row
    db::ControlsDisabled quietDisciplines(QTiposApnea);
    db::ControlsDisabled quietPopulation(qResPopulation);
    const Value competition = qMarcas.param("codigo");
    // The write lock is taken before anything is read, so that the rows are refreshed from
    // what the file holds, not from what another copy of the program has since changed.
    db::BatchGuard batch(fdCon);
    // Declared after batch, so it is destroyed first. An unfinished row is cancelled and both
    // datasets are closed before the write lock is released. Errors while closing are swallowed,
    // because this destructor also runs while an exception unwinds.
    struct CloseBoth {
        Dataset& a;
        Dataset& b;
        ~CloseBoth() {
            try {
                if (b.isEditing()) b.cancel(); // nobody typed this row
                a.close();
                b.close();
            } catch (...) {
            }
        }
    } closeBoth{qMarcasPopulation, qResPopulation};

    // The competition's announcements are read once, in participant order, and grouped by
    // code whatever its letter case; each discipline then takes its group.
    qMarcasPopulation.close();
    qMarcasPopulation.setParam("codigo", competition);
    qMarcasPopulation.open();
    const int mComp = qMarcasPopulation.fieldIndex("id_comp"),
              mPart = qMarcasPopulation.fieldIndex("id_part"),
              mCode = qMarcasPopulation.fieldIndex("Cod_apnea"),
              mUnits = qMarcasPopulation.fieldIndex("Unidades"),
              mMinutes = qMarcasPopulation.fieldIndex("Minutos"),
              mSeconds = qMarcasPopulation.fieldIndex("Segundos");
    // Maps each uppercased code to the row indices of its announcements. For example, "dyn" and
    // "DYN" both land under "DYN", in participant order.
    std::unordered_map<std::string, std::vector<int>> byCode;
    for (int r = 0; r < qMarcasPopulation.recordCount(); ++r)
        byCode[toUpperAscii(db::displayText(qMarcasPopulation.valueAt(r, mCode)))].push_back(r);
    // A null minutes or seconds counts as 0. Any other value is coerced to an integer.
    auto whole = [](const Value& v) {
        return db::isNull(v) ? std::int64_t{0}
                             : std::get<std::int64_t>(db::coerce(v, FieldType::Integer));
    };

    qResPopulation.close();
    qResPopulation.setParam("codigo", competition);
    qResPopulation.open();
    // The first opening of a competition finds no row to refresh: every announcement gets a
    // new one, as long as the file keeps one announcement per athlete and discipline (a file
    // without keys may hold one twice).
    const bool firstOpening = qResPopulation.isEmpty() && qMarcas.fileKeepsKeysUnique();
    const std::vector<std::string> keys{"id_comp", "cod_apnea", "id_part"};
    const db::FieldRef rComp = qResPopulation.fieldByName("id_comp"),
                       rPart = qResPopulation.fieldByName("id_part"),
                       rCode = qResPopulation.fieldByName("Cod_apnea"),
                       rAnnounced = qResPopulation.fieldByName("Marca_anunciada"),
                       rTime = qResPopulation.fieldByName("Tiempo");
    for (; !QTiposApnea.eof(); QTiposApnea.next()) {
        const std::string disciplineCode = QTiposApnea.asString("codigo");
        const auto group = byCode.find(toUpperAscii(disciplineCode));
        // A discipline with no announcements creates no rows.
        if (group == byCode.end()) continue;
        const Value code{disciplineCode};
        for (const int r : group->second) {
            const Value comp = qMarcasPopulation.valueAt(r, mComp);
            const Value part = qMarcasPopulation.valueAt(r, mPart);
            const Value announced = qMarcasPopulation.valueAt(r, mUnits);
            // Minutes and seconds become whole seconds: 3 and 15 give 195.
            const Value time{whole(qMarcasPopulation.valueAt(r, mMinutes)) * 60 +
                             whole(qMarcasPopulation.valueAt(r, mSeconds))};
            if (!firstOpening && qResPopulation.locate(keys, {comp, code, part})) {
                // A row that already holds these values has nothing to save.
                if (rAnnounced.value() == announced && rTime.value() == time) continue;
                qResPopulation.edit();
            } else {
                qResPopulation.append();
                rComp.setValue(comp);
                rPart.setValue(part);
                // A new row takes the code as the announcement stores it, keeping its letter case.
                rCode.setValue(qMarcasPopulation.valueAt(r, mCode));
            }
            rAnnounced.setValue(announced);
            rTime.setValue(time);
            qResPopulation.post();
        }
    }
    batch.commit();
    // One notification for the whole batch, sent only after the commit succeeds.
    notifySaved();
}

// Scores every row of QResultados under the competition's rule set. Each row is edited and posted,
// even when its points do not change.
void TDM::calcularPuntos() {
    if (!QResultados.isOpen()) return;
    db::BusyScope busy;
    db::ControlsDisabled quiet(QResultados);
    // On any exit, an unfinished edit is cancelled and the dataset goes back to its first row.
    // Errors while doing so are swallowed.
    struct BackToFirst {
        Dataset& q;
        ~BackToFirst() {
            try {
                if (q.isEditing()) q.cancel();
                q.first();
            } catch (...) {
            }
        }
    } backToFirst{QResultados};
    // The competition's rule set, known before anything is written.
    const RuleSet& rules = ruleSetOf(QResultados.param("codigo"));
    const db::FieldRef outcomeField = QResultados.fieldByName("Resultado"),
                       realised = QResultados.fieldByName("Unidades"),
                       announced = QResultados.fieldByName("Marca_anunciada"),
                       announcedTime = QResultados.fieldByName("Tiempo"),
                       penalty = QResultados.fieldByName("Penal"),
                       points = QResultados.fieldByName("Puntos"),
                       part = QResultados.fieldByName("id_part");
    // Whether the discipline is timed is decided once, from the :apnea parameter, and applies to
    // every row.
    const bool timed = isTimedDiscipline(db::displayText(QResultados.param("apnea")));
    // The rows are scored as the file holds them once the write lock is taken, not as they
    // were read before: another copy may have changed a result since.
    db::BatchGuard batch(fdCon);
    // Under the lock, the rows are read again if the file changed, so the scores use current
    // values.
    QResultados.refreshIfChanged();
    for (QResultados.first(); !QResultados.eof(); QResultados.next()) {
        const Outcome outcome = storedOutcome(outcomeField.value());
        // A code that disqualifies scores 0 whatever the performance.
        const ShownPenalties* codes = shownPenalties(part.value());
        // The announced time is passed as seconds, together with the realised units, the announced
        // units, the penalty, the outcome and whether a penalty code disqualifies.
        const double value =
            rulePoints(rules, outcome, timed, realised.asFloat(), announced.asFloat(),
                       static_cast<double>(announcedTime.asInteger()), penalty.asFloat(),
                       codes && codes->disqualified);
        QResultados.edit();
        points.setValue(Value{value});
        QResultados.post();
    }
    batch.commit();
}

// Builds or updates one classification row per participant for the discipline codApnea, holding
// the participant's best points, sex and a formatted mark.
void TDM::calcularClasificacion(const std::string& codApnea) {
    const Value competition = currentCompetitionId();
    db::BusyScope busy;
    // Both datasets end closed, whatever happens on the way.
    struct CloseBoth {
        Dataset& a;
        Dataset& b;
        ~CloseBoth() {
            try {
                if (b.isEditing()) b.cancel();
                a.close();
                b.close();
            } catch (...) {
            }
        }
    } closeBoth{fdqTodo, qClasificacion};
    // Everything is read under the write lock, so that the ranking is built from the results
    // the file holds, and saved before another copy can change them.
    db::BatchGuard batch(fdCon);
    // fdqTodo's SQL is rebuilt on each call, so whatever query it held before is replaced.
    fdqTodo.close();
    fdqTodo.clearSql();
    // Ordered by participant, then by points descending, so each participant's rows are
    // consecutive and the first of them has the highest points.
    fdqTodo.setSql({"Select r.*, p.sexo",
                    "from resultados r join participantes p on(p.id_comp = r.id_comp and "
                    "p.id_part = r.id_part)",
                    "where r.id_comp = :codigo and upper(r.cod_apnea) = upper(:apnea)",
                    "order by r.id_part, r.puntos desc"});
    fdqTodo.setParam("codigo", competition);
    fdqTodo.setParam("apnea", Value{codApnea});
    fdqTodo.open();
    qClasificacion.close();
    qClasificacion.setParam("codigo", competition);
    qClasificacion.setParam("apnea", Value{codApnea});
    qClasificacion.open();
    // Declared after closeBoth, so controls are turned back on before the datasets are closed.
    db::ControlsDisabled quiet(qClasificacion);

    const db::FieldRef part = fdqTodo.fieldByName("id_part"), sex = fdqTodo.fieldByName("sexo"),
                       realised = fdqTodo.fieldByName("Unidades"),
                       code = fdqTodo.fieldByName("cod_apnea"),
                       points = fdqTodo.fieldByName("puntos");
    const db::FieldRef cComp = qClasificacion.fieldByName("id_comp"),
                       cCode = qClasificacion.fieldByName("Cod_apnea"),
                       cPart = qClasificacion.fieldByName("id_part"),
                       cSex = qClasificacion.fieldByName("Sexo"),
                       cPoints = qClasificacion.fieldByName("Puntos"),
                       cMark = qClasificacion.fieldByName("Marca");
    const std::vector<std::string> keys{"cod_apnea", "id_part"};
    fdqTodo.first();
    while (!fdqTodo.eof()) {
        const Value groupPart = part.value();
        const Value groupSex = sex.value();
        const double units = realised.asFloat();
        // The mark comes from the group's first row, the one with the highest points. It is
        // minutes and seconds for timed disciplines, and the 00_00 pattern otherwise.
        const std::string mark =
            isTimedDiscipline(code.asString()) ? minSecText(units) : formatPattern00_00(units);
        // best starts at 0, so a participant whose points are all zero, negative or missing is
        // ranked with 0. For example, rows with 40 and 55 points give 55.
        double best = 0;
        // The inner loop consumes the participant's whole group and leaves fdqTodo on the next
        // participant's first row, or at its end.
        while (!fdqTodo.eof() && part.value() == groupPart) {
            const double p = points.asFloat();
            if (p > best) best = p;
            fdqTodo.next();
        }
        // Looked up by discipline and participant only, since qClasificacion is already filtered
        // to the competition.
        if (qClasificacion.locate(keys, {Value{codApnea}, groupPart}))
            qClasificacion.edit();
        else
            qClasificacion.append();
        try {
            if (qClasificacion.state() == Dataset::State::Insert) {
                // A found row keeps its key as the file holds it, whatever its letter case.
                cComp.setValue(competition);
                cCode.setValue(Value{codApnea});
                cPart.setValue(groupPart);
            }
            cSex.setValue(groupSex);
            cPoints.setValue(Value{best});
            cMark.setValue(Value{mark});
            qClasificacion.post();
        } catch (...) {
            // A failed post leaves no half-written row in Insert or Edit state before the error
            // goes on.
            qClasificacion.cancel(); // nobody typed this row
            throw;
        }
    }
    // Rows of participants absent from the results are not deleted; they keep their earlier
    // values.
    batch.commit();
}

void TDM::qClasificacionCalcFields(Dataset& dataSet) {
    // recNo 0 gives position 1. Otherwise the record number is the position, in the query's order
    // of points descending and then participant.
    const int n = dataSet.recNo();
    dataSet.setValue("orden", Value{static_cast<std::int64_t>(n == 0 ? 1 : n)});
    // Grupo is set only while a category is selected. Without one it is left unset.
    if (mCategoriaClasificacion) {
        const std::string sex = dataSet.asString("Sexo");
        const auto year = mBirthYears.find(dataSet.asInteger("id_part"));
        const bool in =
            year != mBirthYears.end() && inCategory(*mCategoriaClasificacion, sex, year->second);
        // A participant without a known birth year counts as outside the category. For example,
        // sex "F" gives "SF" inside the category and "NF" outside it.
        dataSet.setValue("Grupo", Value{(in ? "S" : "N") + sex});
    }
}

void TDM::segundosAMinSeg(double segundos, double& min, double& seg) {
    // Qualified with the namespace so that the call reaches the free function, not this member.
    pelagor::segundosAMinSeg(segundos, min, seg);
}

// Ids start at 1 and grow with each registration. The returned id is what removeSaveListener
// needs.
int TDM::addSaveListener(std::function<void()> listener) {
    mSaveListeners.emplace_back(++mNextSaveListener, std::move(listener));
    return mNextSaveListener;
}

void TDM::removeSaveListener(int id) {
    // An id that is not registered removes nothing.
    std::erase_if(mSaveListeners, [id](const auto& l) { return l.first == id; });
}

void TDM::notifySaved() {
    // Listeners run in registration order.
    for (const auto& [id, listener] : mSaveListeners)
        listener();
}

void TDM::message(const std::string& text) {
    // Does nothing when no showMessage handler is set.
    if (showMessage) showMessage(text);
}

} // namespace pelagor
