// The start-list computation.
#include "core/StartListCalc.h"

#include "core/Errors.h"
#include "core/NumberFormat.h"

namespace pelagor {

namespace {

constexpr TimeMs kThreeMinutes = makeTime(0, 3);

std::string announcedTime(const StartListEntry& e) {
    // A field left empty by another program counts as 0 rather than stopping the list.
    const std::int64_t m = e.minutos.value_or(0);
    const std::int64_t s = e.segundos.value_or(0);
    if (m < 0 || m > 59 || s < 0 || s > 59)
        throw ConversionError("«00:" + std::to_string(m) + ":" + std::to_string(s) +
                              "» no es una hora válida");
    return formatNNSS(makeTime(0, static_cast<int>(m), static_cast<int>(s)));
}

} // namespace

StartListTable computeStartList(const std::vector<StartListEntry>& entries, bool timed,
                                const StartListParams& params) {
    StartListTable table;
    table.hiddenColumn = timed ? kColMarcaAnunciada : kColTiempoAnunciado;
    table.rows.reserve(entries.size() + entries.size() / 4 + 1);
    table.info.reserve(table.rows.capacity());

    // A group of at least one, or the list would never end.
    const std::size_t lanes =
        static_cast<std::size_t>(params.simultaneo < 1 ? 1 : params.simultaneo);
    TimeMs stepNow = params.tiempoIntento1;
    TimeMs topTime = params.horaInicio;
    TimeMs nextPause = params.horaInicio + params.pausaCada;
    int groupNo = 1;

    for (std::size_t i = 0; i < entries.size();) {
        const TimeMs callTime = topTime - kThreeMinutes;
        const TimeMs warmStart = callTime - params.tiempoCalentamiento;
        const std::string orden = std::to_string(groupNo);
        const std::string warmText = formatHHNN(warmStart);
        const std::string callText = formatHHNN(callTime);
        const std::string topText = formatHHNN(topTime);
        for (std::size_t inGroup = 0; inGroup < lanes && i < entries.size(); ++inGroup, ++i) {
            const StartListEntry& e = entries[i];
            table.rows.push_back(StartListRow{
                orden, e.nombre, e.unidades ? formatShortest(*e.unidades) : std::string(),
                announcedTime(e), warmText, callText, topText});
            table.info.push_back({topTime, e.idPart, false});
        }
        topTime += stepNow;
        if (topTime >= nextPause) {
            table.rows.emplace_back();
            table.info.push_back({topTime, 0, true});
            topTime += params.duracion;
            nextPause = topTime + params.pausaCada;
        }
        ++groupNo;
        if (groupNo == params.posicion) stepNow = params.tiempoIntento2;
    }
    return table;
}

} // namespace pelagor
