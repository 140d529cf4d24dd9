// The start-list and timetable files.
#include "exchange/CsvExport.h"

#include "core/Discipline.h"
#include "core/IniFile.h"
#include "core/NumberFormat.h"
#include "core/StartListParams.h"
#include "core/Text.h"
#include "core/TextFile.h"
#include "core/TimeValue.h"
#include "data/TDM.h"

#include <algorithm>

namespace pelagor::exchange {

namespace {

// The start-list parameters are read from this file in the data folder.
const char* const kStartListIniFile = "StartList.ini";
// Subtracted, together with the warm-up time, from the start time to get the warm-up start.
constexpr TimeMs kThreeMinutes = makeTime(0, 3);

// Every file these exports write goes into the data folder.
std::string workingPath(const std::string& fileName) {
    return dataFolderFile(fileName);
}

// The fields of a row joined by ";", without the column left out. The name is text; the other
// columns hold numbers and times.
std::string joinFields(const StartListRow& fields, int leftOut) {
    // The left-out column is skipped without leaving an empty field, so the header and the data
    // rows keep the same number of fields.
    std::string line;
    bool first = true;
    for (int c = 0; c < kStartListColumns; ++c) {
        if (c == leftOut) continue;
        if (!first) line += ';';
        first = false;
        const std::string& field = fields[static_cast<std::size_t>(c)];
        line += c == kColNombre ? csvTextField(field) : csvField(field);
    }
    return line;
}

// count / lanes to the nearest whole number, a half to the even neighbour (5 / 2 gives 2).
std::int64_t roundedGroups(std::int64_t count, std::int64_t lanes) {
    // Rounds half to even. 5/2: whole 2, twiceRest 2 equals lanes and whole is even, giving 2.
    // 7/2: whole 3 is odd, giving 4. 7/3: twiceRest 2 is below 3, giving 2. `lanes` must be above
    // zero.
    const std::int64_t whole = count / lanes;
    const std::int64_t twiceRest = 2 * (count % lanes);
    if (twiceRest > lanes || (twiceRest == lanes && whole % 2 != 0)) return whole + 1;
    return whole;
}

// One discipline's timetable: its code, its INI section and the timing read from that section.
struct TimetableEntry {
    std::string code;
    std::string section;
    StartListParams params;
};

} // namespace

std::vector<std::string> startListCsvLines(const std::string& disciplineName,
                                           const std::string& code,
                                           const std::vector<StartListRow>& rows) {
    // A timed discipline drops the announced distance column, and any other discipline drops the
    // announced time column.
    const int leftOut = isTimedDiscipline(code) ? kColMarcaAnunciada : kColTiempoAnunciado;
    std::vector<std::string> lines;
    // The title line, the header line and one line per row.
    lines.reserve(rows.size() + 2);
    lines.push_back(csvTextField(disciplineName + " - START LIST"));
    StartListRow headers;
    for (int c = 0; c < kStartListColumns; ++c)
        headers[static_cast<std::size_t>(c)] =
            std::string(kStartListHeaders[static_cast<std::size_t>(c)]);
    // The headers go through joinFields too, so the same column is left out of them.
    lines.push_back(joinFields(headers, leftOut));
    for (const StartListRow& row : rows)
        lines.push_back(joinFields(row, leftOut));
    return lines;
}

void exportarStartList(const std::string& disciplineName, const std::string& code,
                       const std::vector<StartListRow>& rows, const Notify& notify) {
    const std::string path = workingPath(kStartListCsvFile);
    writeTextFile(path, startListCsvLines(disciplineName, code, rows));
    if (notify) notify("Se ha creado el archivo\r\n" + path);
}

std::vector<std::string> horarioCsvLines(TDM& dm) {
    const std::int64_t competition = dm.QCompeticiones.asInteger("id");
    const IniFile ini(workingPath(kStartListIniFile));

    // The competition's disciplines, read without moving the current discipline.
    std::vector<TimetableEntry> entries;
    const db::Dataset& disciplines = dm.QTiposApnea;
    const int codeField = disciplines.fieldIndex("codigo");
    // Read by row index with valueAt, so the dataset's current record stays where it is.
    for (int r = 0; r < disciplines.recordCount(); ++r) {
        TimetableEntry e;
        e.code = db::displayText(disciplines.valueAt(r, codeField));
        e.section = seccionParametros(competition, e.code);
        // Missing sets and keys take the values the page would load, so a discipline whose
        // timing was never saved still has one lane and a time per attempt.
        e.params = loadStartListParams(ini, e.section);
        entries.push_back(std::move(e));
    }
    // Sorted by start time, then by case-folded section name. The stable sort keeps the dataset's
    // order for entries equal on both.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TimetableEntry& a, const TimetableEntry& b) {
                         if (a.params.horaInicio != b.params.horaInicio)
                             return a.params.horaInicio < b.params.horaInicio;
                         return foldCase(a.section) < foldCase(b.section);
                     });

    std::vector<std::string> lines{csvTextField(dm.currentCompetitionName()),
                                   "HORARIO GENERAL DE LA PRUEBA", " "};
    // fdqTodo is reused: reopened with this discipline's parameters for each entry and left closed
    // afterwards.
    db::Dataset& count = dm.fdqTodo;
    for (const TimetableEntry& e : entries) {
        count.close();
        // upper() on both sides matches the discipline code regardless of letter case.
        count.setSql({"Select count(id_part) total from marcas",
                      "where id_comp = :codigo and upper(cod_apnea) = upper(:apnea)"});
        count.setParam("codigo", db::Value{competition});
        count.setParam("apnea", db::Value{e.code});
        count.open();
        const std::int64_t announced = count.asInteger("total");
        count.close();

        const std::string name = dm.disciplineName(e.code);
        const StartListParams& p = e.params;
        // The number of groups is athletes over lanes, rounded half to even. A lane count below 1
        // is treated as 1.
        const std::int64_t groups = roundedGroups(announced, std::max(1, p.simultaneo));
        lines.push_back(csvTextField(name) + ";Participantes;" + std::to_string(announced));
        // Warm-up start is the start time less the fixed margin and the warm-up time. The end is
        // the start plus one attempt time per group: 7 athletes in 2 lanes make 4 groups, so a
        // 6-minute attempt time ends 24 minutes after the start.
        lines.push_back("Inicio calentamiento;" +
                        formatHHNN(p.horaInicio - kThreeMinutes - p.tiempoCalentamiento));
        lines.push_back("Primer intento;" + formatHHNN(p.horaInicio));
        lines.push_back("Fin de la prueba;" + formatHHNN(p.horaInicio + groups * p.tiempoIntento1));
        lines.push_back(" ");
    }
    return lines;
}

void exportarHorario(TDM& dm, const Notify& notify) {
    const std::string path = workingPath(kHorarioCsvFile);
    writeTextFile(path, horarioCsvLines(dm));
    if (notify) notify("El archivo se ha guardado en\r\n" + path);
}

std::vector<std::string> clasificacionCsvLines(TDM& dm, Categoria categoria) {
    db::Dataset& q = dm.qClasificacion;
    std::vector<std::string> lines{csvTextField(dm.currentCompetitionName())};
    // With the query closed or empty there is no code, and the title carries only the category
    // suffixes.
    const std::string code = q.isOpen() && !q.isEmpty() ? q.asString("Cod_apnea") : std::string();
    std::string name = code.empty() ? std::string() : dm.disciplineName(code);
    if (categoria == Categoria::Masculina) name += " - Masculina";
    if (categoria == Categoria::Femenina) name += " - Femenina";
    // The age category, when one is chosen, follows the sex category in the title.
    if (const auto& age = dm.categoriaClasificacion()) name += " - " + age->name;
    lines.push_back(csvTextField(name));
    lines.push_back("Posición;Nombre;Equipo;Marca;Puntos");
    // A closed query gives only the two title lines and the header.
    if (!q.isOpen()) return lines;
    db::ControlsDisabled quiet(q);
    for (q.first(); !q.eof(); q.next()) {
        const db::Value points = q.value("Puntos");
        // A NULL Puntos gives an empty field; any other value is written in its shortest form.
        lines.push_back(
            q.asString("orden") + ";" + csvTextField(q.asString("Nombre")) + ";" +
            csvTextField(q.asString("Equipo")) + ";" + csvField(q.asString("Marca")) + ";" +
            (db::isNull(points) ? std::string() : csvField(formatShortest(q.asFloat("Puntos")))));
    }
    // Returns the query to its first row after the walk.
    q.first();
    return lines;
}

// Unlike competitionFileName, spaces also become '_' here. Bytes of multibyte UTF-8 letters are
// 128 or above as unsigned char, so they are kept.
std::string clasificacionFileName(const std::string& disciplineName) {
    std::string name = "Clas_" + disciplineName + ".csv";
    for (char& c : name)
        if (std::string_view(" /\\:*?\"<>|").find(c) != std::string_view::npos ||
            static_cast<unsigned char>(c) < 32)
            c = '_';
    return name;
}

void exportarClasificacion(TDM& dm, Categoria categoria, const Notify& notify) {
    const std::vector<std::string> lines = clasificacionCsvLines(dm, categoria);
    // Named after the discipline shown; one the catalogue lacks is named by its code, so that
    // it never overwrites another discipline's file.
    const std::string shown = db::displayText(dm.qClasificacion.param("apnea"));
    // With no discipline shown and qPruebas closed, the name is empty and the file is "Clas_.csv".
    const std::string discipline = !shown.empty()         ? dm.disciplineName(shown)
                                   : dm.qPruebas.isOpen() ? dm.qPruebas.asString("Nombre")
                                                          : "";
    const std::string path = workingPath(clasificacionFileName(discipline));
    writeTextFile(path, lines);
    if (notify) notify("El archivo se ha guardado en\r\n" + path);
}

} // namespace pelagor::exchange
