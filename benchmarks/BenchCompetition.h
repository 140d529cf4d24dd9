// The benchmarks' competition: 1,000 athletes announcing in 8 disciplines, written straight into
// the data module's database in one batch, and the clock the benchmarks time with.
#pragma once

#include "data/TDM.h"
#include "db/Statement.h"

#include <chrono>
#include <string>
#include <vector>

namespace pelagor::bench {

inline constexpr int kAthletes = 1000;
inline const std::vector<std::string> kCodes{"CNF", "DBF", "DIN", "DNF",
                                             "DYN", "EST", "SPE", "STA"};

using Clock = std::chrono::steady_clock;
inline double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Competition 1 with its disciplines, athletes (in `team` when one is given) and announced
// performances; QCompeticiones is read again.
inline void fillCompetition(TDM& dm, const char* team = nullptr) {
    db::BatchGuard batch(dm.fdCon);
    dm.fdCon.exec("delete from tipos_pruebas");
    dm.fdCon.exec("insert into competiciones (id, Nombre) values (1, 'Banco')");
    db::Statement code(dm.fdCon, "insert into Tipos_Apneas values (1, ?)");
    db::Statement cat(dm.fdCon, "insert into tipos_pruebas values (?, ?)");
    for (const auto& c : kCodes) {
        code.reset();
        code.bind(1, db::Value{c});
        code.run();
        cat.reset();
        cat.bind(1, db::Value{c});
        cat.bind(2, db::Value{"Modalidad " + c});
        cat.run();
    }
    db::Statement part(dm.fdCon, "insert into participantes (id_comp, id_part, Nombre, Equipo) "
                                 "values (1, ?, ?, ?)");
    db::Statement mark(dm.fdCon, "insert into marcas values (1, ?, ?, ?, ?, ?)");
    for (int i = 1; i <= kAthletes; ++i) {
        part.reset();
        part.bind(1, db::Value{std::int64_t{i}});
        part.bind(2, db::Value{"Atleta " + std::to_string(i)});
        part.bind(3, team ? db::Value{std::string(team)} : db::Value{});
        part.run();
        for (const auto& c : kCodes) {
            mark.reset();
            mark.bind(1, db::Value{std::int64_t{i}});
            mark.bind(2, db::Value{c});
            mark.bind(3, db::Value{static_cast<double>(50 + i % 150)});
            mark.bind(4, db::Value{std::int64_t{i % 7}});
            mark.bind(5, db::Value{std::int64_t{i % 60}});
            mark.run();
        }
    }
    batch.commit();
    dm.QCompeticiones.close();
    dm.QCompeticiones.open();
}

// The same competition of the "Club" team, with a scored result for every announcement, the
// data module open on it.
inline void fillCompetitionWithResults(TDM& dm) {
    fillCompetition(dm, "Club");
    dm.actualizar();
    dm.crearResultados();
    dm.fdCon.exec("update resultados set Unidades = Marca_anunciada - id_part % 5, Penal = "
                  "id_part % 3, Puntos = Marca_anunciada - id_part % 5 - id_part % 3, "
                  "Resultado = 1, Observaciones = 'Sin incidencias'");
    dm.actualizar();
}

} // namespace pelagor::bench
