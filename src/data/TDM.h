// The data module: the connection to pelagorData.db, every dataset of the program with its fixed
// SQL, the current competition and discipline, the record rules and the refresh operations.
#pragma once

#include "core/Discipline.h"
#include "core/RuleSets.h"
#include "data/Rankings.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Statement.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelagor {

inline constexpr const char* kDatabaseFileName = "pelagorData.db";

class TDM {
public:
    // Creates the datasets and runs DataModuleCreate, which opens the database file in the
    // working directory (creating it when it does not exist).
    TDM();
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    db::Connection fdCon;
    db::Dataset QCompeticiones;
    db::Dataset QParticipantes;
    db::Dataset QTiposApnea;
    db::Dataset qPruebas;
    db::Dataset qMarcas;
    db::Dataset qMarcasStartList;
    db::Dataset QResultados;
    db::Dataset qResPopulation;
    db::Dataset qMarcasPopulation;
    db::Dataset qClasificacion;
    db::Dataset fdqTodo;

    // Shows a message to the user in a modal box with one button; set by the window layer.
    std::function<void(const std::string&)> showMessage;

    // Told after results, participants, announcements or the start list's timing are saved, so
    // that what is kept beside the window (the live pages) is read again. Listeners run on the
    // GUI thread, possibly before the outer transaction of a bulk save ends: they read later.
    int addSaveListener(std::function<void()> listener);
    void removeSaveListener(int id);
    void notifySaved();

    void DataModuleCreate();
    void fdConBeforeConnect(db::Connection& connection);

    // Reopens the competition-scoped datasets for the current competition; its first
    // discipline in code order becomes the current discipline.
    void actualizar();
    // Closes every dataset, before the file's whole content is replaced under them (a backup
    // put back); DataModuleCreate opens the first ones again.
    void cerrarDatasets();
    // Makes `capnea` the current discipline and reopens `q` for it; an unknown code (compared
    // exactly) changes nothing.
    void cambiarModalidad(db::Dataset& q, const std::string& capnea);
    // Reopens QResultados for the current discipline.
    void actualizarResultados();

    // Record rules.
    void QParticipantesNewRecord(db::Dataset& dataSet);
    void QTiposApneaNewRecord(db::Dataset& dataSet);
    void QMarcasNewRecord(db::Dataset& dataSet);
    void QCompeticionesAfterPost(db::Dataset& dataSet);
    void QCompeticionesBeforeDelete(db::Dataset& dataSet);
    void QMarcasBeforePost(db::Dataset& dataSet);
    // A discipline code is kept in upper case and never longer than the code columns of the
    // announced performances, results and classification can hold.
    void qPruebasBeforePost(db::Dataset& dataSet);
    void QTiposApneaBeforePost(db::Dataset& dataSet);

    // Result rows and classification rows.
    void QResultadosCalcFields(db::Dataset& dataSet);
    void QResultadosNewRecord(db::Dataset& dataSet);
    // Records each change of a saved result's outcome, realised performance, penalty or points
    // (time, field, old and new value) in the table historial_resultados, made by the first
    // change, inside the save's own transaction.
    void QResultadosAfterWrite(db::Dataset& dataSet);
    // Records changes of a result made other than through QResultados (the result dialog's
    // save of a row the page does not show), inside the caller's transaction.
    struct ResultChange {
        std::string field;
        db::Value before, after;
    };
    void registrarCambiosResultado(const db::Value& competition, const db::Value& code,
                                   const db::Value& part, const std::vector<ResultChange>& changes);
    // The penalty codes given to one result, as the file keeps them (none in a file from an
    // older program); a count another program stored as text reads as -1.
    std::vector<GivenPenalty> penalizacionesResultado(const db::Value& competition,
                                                      const std::string& code,
                                                      const db::Value& part);
    // One result as the result dialog saves it: the values of `fields` as the dialog was
    // filled with them and as they are to be saved, and the penalty codes likewise.
    struct ResultSave {
        db::Value idComp, codApnea, idPart;
        std::vector<std::string> fields;
        std::vector<db::Value> filled, values;
        std::vector<GivenPenalty> codesFilled, codes;
    };
    // Saves in one transaction what the user changed: the fields (through `results` when it
    // holds the row, else by the row's key), the penalty codes, and the history of both. A
    // count the rule set cannot give, or a result that another copy changed or removed since
    // the dialog was filled, is refused with a Spanish message and nothing is saved. The row
    // current in `results` stays current.
    void guardarResultado(db::Dataset& results, const ResultSave& save);
    // The history of one result, oldest first: lines "time · field: old → new".
    std::vector<std::string> historialResultado(const db::Value& competition,
                                                const std::string& code, const db::Value& part);
    // The field object of the announced time as minutes and seconds.
    db::FieldRef QResultadostiempoFomateado() {
        return QResultados.fieldByName("tiempoFormateado");
    }
    // Replaces the ordering line of QResultados by "Order by " + campoOrden and reopens it for
    // the same competition and discipline; the order lives on for the rest of the run.
    void cambiarOrdenResultado(const std::string& campoOrden);
    // Creates or refreshes one result row per announced performance of every discipline of the
    // current competition, from the current row of QTiposApnea to its last, in one batch: the
    // key, the announced distance and the announced time are written, nothing else.
    void crearResultados();
    // Gives every row of QResultados its points (resultPoints), in one batch; the grid returns
    // to the first row also when a save fails.
    void calcularPuntos();
    void qClasificacionCalcFields(db::Dataset& dataSet);
    // Rebuilds the classification rows of the current competition and the discipline
    // `codApnea` from its results: per participant the best points (never below 0), the sex and
    // the mark of the best row, saved in one batch. Nothing is deleted. fdqTodo and
    // qClasificacion are closed on return, also on failure; the caller reopens qClasificacion
    // (with its filter off during the call).
    void calcularClasificacion(const std::string& codApnea);
    static void segundosAMinSeg(double segundos, double& min, double& seg);

    // The current competition (current row of QCompeticiones): its id (empty when there is
    // none) and its name.
    db::Value currentCompetitionId() const;
    std::string currentCompetitionName() const;
    // The current discipline (current row of QTiposApnea): its code, "" when there is none.
    std::string currentDisciplineCode() const;
    // The rule set a competition is scored by, as stored ("Pelagor" when none is): chosen on
    // the competitions page, kept in a table of its own made by the first choice.
    std::string ruleSetName(const db::Value& competition);
    // The rule set itself; a name this program does not know (a file from another program)
    // raises a DbError saying so.
    const RuleSet& ruleSetOf(const db::Value& competition);
    // Stores the competition's rule set at once (a name from ruleSets()).
    void setRuleSet(const db::Value& competition, const std::string& name);

    // The athletes the announcer marked as not starting in a discipline of a competition, kept in
    // a table of their own (no_salen) made by the first mark; the results dialog offers them NP.
    std::vector<std::int64_t> noSalen(const db::Value& competition, const std::string& code);
    bool noSale(const db::Value& competition, const std::string& code, const db::Value& part);
    void marcarNoSale(const db::Value& competition, const std::string& code, std::int64_t part,
                      bool notStarting);

    // An announced performance as an import gives it.
    struct ImportedMark {
        std::int64_t idPart = 0;
        std::string code;
        bool timed = false;
        double metres = 0;
        int minutes = 0, seconds = 0;
    };
    // Saves announced performances of the current competition in bulk, inside the caller's
    // transaction, with the rules of an announcement typed on its page: the code in upper case,
    // minutes and seconds up to 59, a new row's minutes and seconds 0 for a distance, and no
    // announced distance changed under a realised one (the results are read once). A row
    // breaking a rule is refused with a DbError naming the athlete. qMarcas and
    // qMarcasStartList are closed: the pages read them again when they open them.
    void guardarMarcasImportadas(const std::vector<ImportedMark>& marks);

    // The catalogue's name of a discipline code, whatever the letter case of either; a code
    // the catalogue lacks is named by itself, never by another record's name.
    std::string disciplineName(const std::string& code);

    // --- Athlete details, age categories and rankings (TDMRankings.cpp) ---
    // QParticipantes also shows each athlete's year of birth ("Nacimiento") and nationality
    // ("Nacionalidad"), kept in table datos_participante (made by the first one typed); a year
    // other than a whole past year is refused with a Spanish message, the row left in editing.
    // The details of the competition's athletes in bulk (the import), inside the caller's
    // transaction: what is given replaces what the file held, what is not given stays. The
    // table must exist (prepararDatosParticipante, outside the transaction).
    struct AthleteDetails {
        std::int64_t idPart = 0;
        std::optional<std::string> birthYear, nationality;
    };
    void prepararDatosParticipante();
    void guardarDatosParticipantes(const std::vector<AthleteDetails>& details);
    // The year a year of birth is checked against (this year by the computer's clock).
    static int anioActual();
    // The competition's age categories: as saved, else the defaults for the year of its date.
    std::vector<Category> categorias(const db::Value& competition);
    bool categoriasGuardadas(const db::Value& competition);
    int anioCompeticion(const db::Value& competition);
    // Saves the categories in one transaction (an empty list brings back the defaults). A list
    // with errors raises a DbError with every one of them and saves nothing; overlaps are saved
    // and returned, one Spanish sentence each.
    std::vector<std::string> guardarCategorias(const db::Value& competition,
                                               const std::vector<Category>& categories);
    // The age category the classification page shows (none: every age, as the Parts show it),
    // and the filter of qClasificacion for a sex pattern ("M", "F" or "%") within it.
    void setCategoriaClasificacion(std::optional<Category> category);
    const std::optional<Category>& categoriaClasificacion() const {
        return mCategoriaClasificacion;
    }
    std::string filtroClasificacion(const std::string& sexPattern) const;
    // Everything the rankings, the podium and the diplomas need of a competition, read in three
    // queries: its disciplines, its athletes with their details, and each athlete's best result
    // (points never below 0, the mark of the best row) per discipline.
    RankingInput datosRankings(const db::Value& competition);

private:
    std::optional<Category> mCategoriaClasificacion;
    std::unordered_map<std::int64_t, std::optional<int>> mBirthYears;
    void setParticipantsSql();
    void QParticipantesBeforePost(db::Dataset& dataSet);
    void QParticipantesAfterWrite(db::Dataset& dataSet);
    void QParticipantesBeforeDelete(db::Dataset& dataSet);

private:
    void message(const std::string& text);
    // The penalty codes of the rows QResultados shows, read with its rows: the text the grid
    // shows and whether a code disqualifies, by participant.
    struct ShownPenalties {
        std::string text;
        bool disqualified = false;
    };
    std::unordered_map<std::string, ShownPenalties> mShownPenalties;
    void readShownPenalties(db::Dataset& results);
    const ShownPenalties* shownPenalties(const db::Value& part) const;
    void writePenalties(const ResultSave& save);
    void saveResultByKey(const ResultSave& save, const std::vector<std::size_t>& changed);
    db::Dataset mResultByKey{fdCon, "qResultadoClave"};
    std::unique_ptr<db::Statement> mHistoryInsert;
    std::uint64_t mHistoryGeneration = 0;
    std::uint64_t mHistoryTransaction = 0;
    void setUpDatasets();
    std::vector<std::pair<int, std::function<void()>>> mSaveListeners;
    int mNextSaveListener = 0;
};

// The outcome of a result as the file holds it: empty is BO, 1 is OK, 0 is BO, and any other
// value (another number, a text written by another program) is NP, never an error.
Outcome storedOutcome(const db::Value& stored);

// The program's one data module, from start to end.
extern TDM* DM;

// The longest discipline code that every table can hold.
inline constexpr int kMaxDisciplineCode = 6;

} // namespace pelagor
