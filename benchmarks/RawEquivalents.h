// The work of the data module's bulk operations done straight on SQLite, the figure each
// benchmark compares with: one prepared statement per row (or one statement for the whole)
// inside one transaction, on the benchmark's pelagorData.db.
#pragma once

#include <sqlite3.h>

#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

namespace pelagor::bench {

struct RawConnection {
    sqlite3* db = nullptr;
    // The same durability as the program's connection, so that both pay the same syncs.
    RawConnection() {
        sqlite3_open_v2("pelagorData.db", &db, SQLITE_OPEN_READWRITE, nullptr);
        exec("PRAGMA synchronous = EXTRA");
    }
    ~RawConnection() { sqlite3_close_v2(db); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

// Opening the results page: per discipline, read the announcements and upsert one result row
// each (competition 1).
inline void rawCreateOrRefreshResults(RawConnection& raw, const std::vector<std::string>& codes) {
    raw.exec("BEGIN");
    sqlite3_stmt* sel = nullptr;
    sqlite3_stmt* up = nullptr;
    sqlite3_prepare_v2(raw.db,
                       "select id_comp, id_part, Cod_apnea, Unidades, Minutos, Segundos from "
                       "marcas where id_comp = 1 and cod_apnea = ? order by id_part",
                       -1, &sel, nullptr);
    sqlite3_prepare_v2(raw.db,
                       "insert into resultados (id_comp, Cod_apnea, id_part, Marca_anunciada, "
                       "Tiempo) values (?, ?, ?, ?, ?) on conflict (id_comp, Cod_apnea, id_part) "
                       "do update set Marca_anunciada = excluded.Marca_anunciada, Tiempo = "
                       "excluded.Tiempo",
                       -1, &up, nullptr);
    for (const auto& c : codes) {
        sqlite3_bind_text(sel, 1, c.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(sel) == SQLITE_ROW) {
            sqlite3_bind_int64(up, 1, sqlite3_column_int64(sel, 0));
            sqlite3_bind_text(up, 2, c.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(up, 3, sqlite3_column_int64(sel, 1));
            sqlite3_bind_double(up, 4, sqlite3_column_double(sel, 3));
            sqlite3_bind_int64(up, 5,
                               sqlite3_column_int64(sel, 4) * 60 + sqlite3_column_int64(sel, 5));
            sqlite3_step(up);
            sqlite3_reset(up);
        }
        sqlite3_reset(sel);
    }
    sqlite3_finalize(sel);
    sqlite3_finalize(up);
    raw.exec("COMMIT");
}

// "Calcular Resultados" on DIN of competition 1, each row's points given by
// `points(realised, announced, penalty, ok, id_part)`.
template <typename Points> void rawScoreBy(RawConnection& raw, Points points) {
    raw.exec("BEGIN");
    // The program records each change of a result's points: so does the raw way.
    raw.exec("CREATE TABLE IF NOT EXISTS historial_resultados (id_comp INTEGER NOT NULL, "
             "Cod_apnea VARCHAR(6) NOT NULL, id_part INTEGER NOT NULL, momento VARCHAR(19) NOT "
             "NULL, campo VARCHAR(20) NOT NULL, anterior TEXT, nuevo TEXT)");
    sqlite3_stmt* sel = nullptr;
    sqlite3_stmt* up = nullptr;
    sqlite3_stmt* history = nullptr;
    sqlite3_prepare_v2(raw.db,
                       "select id_part, Unidades, Marca_anunciada, Penal, Resultado, Puntos from "
                       "resultados where id_comp = 1 and cod_apnea = 'DIN' order by "
                       "marca_anunciada, tiempo",
                       -1, &sel, nullptr);
    sqlite3_prepare_v2(raw.db,
                       "update resultados set Puntos = ? where id_comp = 1 and Cod_apnea = "
                       "'DIN' and id_part = ?",
                       -1, &up, nullptr);
    sqlite3_prepare_v2(raw.db,
                       "insert into historial_resultados values (1, 'DIN', ?, datetime('now'), "
                       "'Puntos', ?, ?)",
                       -1, &history, nullptr);
    while (sqlite3_step(sel) == SQLITE_ROW) {
        const double u = sqlite3_column_double(sel, 1), ma = sqlite3_column_double(sel, 2),
                     p = sqlite3_column_double(sel, 3);
        const bool ok = sqlite3_column_int64(sel, 4) == 1;
        const double score = points(u, ma, p, ok, sqlite3_column_int64(sel, 0));
        const bool had = sqlite3_column_type(sel, 5) != SQLITE_NULL;
        const double before = sqlite3_column_double(sel, 5);
        sqlite3_bind_double(up, 1, score);
        sqlite3_bind_int64(up, 2, sqlite3_column_int64(sel, 0));
        sqlite3_step(up);
        sqlite3_reset(up);
        if (had && before == score) continue;
        sqlite3_bind_int64(history, 1, sqlite3_column_int64(sel, 0));
        if (had)
            sqlite3_bind_double(history, 2, before);
        else
            sqlite3_bind_null(history, 2);
        sqlite3_bind_double(history, 3, score);
        sqlite3_step(history);
        sqlite3_reset(history);
    }
    sqlite3_finalize(sel);
    sqlite3_finalize(up);
    sqlite3_finalize(history);
    raw.exec("COMMIT");
}

// The house rule: realised − shortfall − |penalty|.
inline void rawScore(RawConnection& raw) {
    rawScoreBy(raw, [](double u, double ma, double p, bool ok, sqlite3_int64) {
        return !ok || u <= 0 ? 0 : (ma - u > 0 ? u - (ma - u) : u) - std::fabs(p);
    });
}

// AIDA: whole metres, 0.5 point each, the shortfall at the same rate, never below 0, and 0 for
// a result with a disqualifying code (read once, like the program does).
inline void rawScoreAida(RawConnection& raw) {
    std::unordered_set<sqlite3_int64> disqualified;
    sqlite3_stmt* dq = nullptr;
    sqlite3_prepare_v2(raw.db,
                       "select id_part from penalizaciones_resultado where id_comp = 1 and "
                       "Cod_apnea = 'DIN' and codigo like 'DQ%'",
                       -1, &dq, nullptr);
    while (sqlite3_step(dq) == SQLITE_ROW)
        disqualified.insert(sqlite3_column_int64(dq, 0));
    sqlite3_finalize(dq);
    rawScoreBy(raw, [&](double u, double ma, double p, bool ok, sqlite3_int64 id) {
        if (!ok || u <= 0 || disqualified.count(id)) return 0.0;
        const double v = std::floor(u);
        double score = v * 0.5;
        if (ma - v > 0) score -= (ma - v) * 0.5;
        score -= std::fabs(p);
        return score < 0 ? 0.0 : score;
    });
}

// One result saved as the result dialog saves it: its own transaction, the realised value
// and the outcome, and one history line per field.
inline void rawSaveResult(RawConnection& raw, sqlite3_int64 part, double realised) {
    raw.exec("BEGIN IMMEDIATE");
    sqlite3_stmt* up = nullptr;
    sqlite3_stmt* history = nullptr;
    sqlite3_prepare_v2(raw.db,
                       "update resultados set Unidades = ?, Resultado = 1 where id_comp = 1 and "
                       "Cod_apnea = 'DIN' and id_part = ?",
                       -1, &up, nullptr);
    sqlite3_bind_double(up, 1, realised);
    sqlite3_bind_int64(up, 2, part);
    sqlite3_step(up);
    sqlite3_finalize(up);
    sqlite3_prepare_v2(raw.db,
                       "insert into historial_resultados values (1, 'DIN', ?, datetime('now'), "
                       "'Unidades', NULL, ?)",
                       -1, &history, nullptr);
    sqlite3_bind_int64(history, 1, part);
    sqlite3_bind_double(history, 2, realised);
    sqlite3_step(history);
    sqlite3_finalize(history);
    raw.exec("COMMIT");
}

// The classification of DIN in competition 1, in one statement.
inline void rawClassification(RawConnection& raw) {
    raw.exec("insert into clasificacion_modalidad (id_comp, Cod_apnea, id_part, Puntos, Sexo, "
             "Marca) select r.id_comp, r.Cod_apnea, r.id_part, max(0, ifnull(max(r.Puntos), 0)), "
             "p.Sexo, printf('%05.2f', ifnull(r.Unidades, 0)) from resultados r join "
             "participantes p on p.id_comp = r.id_comp and p.id_part = r.id_part where r.id_comp "
             "= 1 and r.Cod_apnea = 'DIN' group by r.id_part on conflict (id_comp, Cod_apnea, "
             "id_part) do update set Puntos = excluded.Puntos, Sexo = excluded.Sexo, Marca = "
             "excluded.Marca");
}

} // namespace pelagor::bench
