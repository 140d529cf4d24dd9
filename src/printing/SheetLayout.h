// Helpers shared by the sheet layouts: the font family and the shrinking of a table that is
// wider than the room the page leaves for it.
#pragma once

#include <algorithm>

namespace pelagor::printing::detail {

inline constexpr const char* kFontFamily = "Arial";

// Pages wider than this many device units are printed in the large type.
inline constexpr double kWidePageLimit = 4700;

struct TableFit {
    double width; // the part of the table's width that grows with the type
    double room;  // the room the page leaves for that part
};

// The factor (at most 1) by which a sheet scales its font sizes so that its table fits.
// `measure(scale)` lays the table out in type scaled by `scale` and reports its fit. Measuring
// again after each step keeps a canvas whose type does not scale exactly linearly in bounds.
template <typename Measure> double fitFontScale(Measure&& measure, double baseSize) {
    double scale = 1;
    for (int step = 0; step < 40; ++step) {
        const TableFit fit = measure(scale);
        if (fit.width <= fit.room || fit.width <= 0 || fit.room <= 0) break;
        const double next = scale * std::min(fit.room / fit.width, 0.99);
        if (baseSize * next < 1) break; // no smaller type is legible anyway
        scale = next;
    }
    return scale;
}

} // namespace pelagor::printing::detail
