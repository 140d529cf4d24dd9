// The order and timing of a start list: start groups, their warm-up, three-minute call and
// official top, and the pauses, computed over plain rows into the texts of the start-list table.
#pragma once

#include "core/StartListParams.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelagor {

// One announced performance, as the start order delivers it.
struct StartListEntry {
    std::int64_t idPart = 0; // participant number; not shown in the table
    std::string nombre;
    std::optional<double> unidades; // announced distance; empty for none
    // Announced time; an empty field counts as 0. Whole 64-bit values, as the file may hold
    // any, so that one out of range is reported, never wrapped into range.
    std::optional<std::int64_t> minutos;
    std::optional<std::int64_t> segundos;
};

// Columns of the start-list table, in order, and their headers.
enum StartListColumn : int {
    kColOrden = 0,           // order number of the start group, from 1
    kColNombre = 1,          // participant name
    kColMarcaAnunciada = 2,  // announced distance, shortest decimal form, empty when none
    kColTiempoAnunciado = 3, // announced time "nn:ss"
    kColCalentamiento = 4,   // start of warm-up "hh:nn"
    kColTresMinutos = 5,     // three-minute call "hh:nn"
    kColOT = 6,              // official top "hh:nn"
};
inline constexpr int kStartListColumns = 7;
inline constexpr std::array<std::string_view, kStartListColumns> kStartListHeaders = {
    "Ord", "Nombre", "Marca", "Tiempo", "Calenta", "3 min", "OT"};

using StartListRow = std::array<std::string, kStartListColumns>;

struct StartListTable {
    // One row per athlete in start order, and a row of seven empty texts per pause.
    std::vector<StartListRow> rows;
    // The column the page hides: the distance for a timed discipline, the time otherwise.
    // Both are written in every row.
    int hiddenColumn = kColTiempoAnunciado;
    // Beside each row: its official top to the millisecond (for a pause, when it begins), the
    // participant number, and whether it is a pause. For the announcer's screen.
    struct RowInfo {
        TimeMs top = 0;
        std::int64_t idPart = 0;
        bool pause = false;
    };
    std::vector<RowInfo> info;
};

// Computes the start list of `entries`, which must already be in start order (ascending by
// distance, then minutes, then seconds). Arithmetic in whole milliseconds; linear in the rows.
//
// Groups of `simultaneo` athletes (at least 1) share an order number and three times. The
// first group's top is horaInicio; after each group the top moves on by tiempoIntento1, or by
// tiempoIntento2 once the order number of the next group has reached `posicion` (with
// posicion 3, groups 1, 2 and 3 are tiempoIntento1 apart and group 4 comes tiempoIntento2
// after group 3; a posicion below 2 never switches). The call is three minutes before the top, the
// warm-up tiempoCalentamiento before the call. The first pause is due pausaCada after horaInicio;
// when the next top is at or after it, an empty row is added, the top moves on by `duracion`, and
// the next pause is due pausaCada after that top. The test is made after the last group as well, so
// the table may end with an empty row. Times show their clock time, also before midnight or after
// it.
//
// An announced time whose minutes or seconds are outside 0 to 59 raises a ConversionError
// naming its text ("00:75:0"); nothing is returned then.
StartListTable computeStartList(const std::vector<StartListEntry>& entries, bool timed,
                                const StartListParams& params);

} // namespace pelagor
