// The live pages' poster: title, competition, a large QR code and the address under it.
#include "live/Poster.h"

#include <algorithm>

namespace pelagor::live {

using printing::Align;
using printing::Rect;

// Everything is laid out top to bottom, with y advancing by fractions of the page height and
// margins by a fraction of the width, so the same poster fits any page size.
void imprimirCartel(printing::Canvas& c, const std::string& competition, const std::string& address,
                    const QrCode& code) {
    const double w = c.pageWidth(), h = c.pageHeight();
    const double margin = w * 0.08;
    c.setFontFamily("Arial");
    c.setTextColor(printing::kBlack);
    c.setFontStyle(printing::kBold);
    c.setFontSize(h * 0.04);
    double y = h * 0.06;
    c.drawText({margin, y, w - margin, y + h * 0.06}, "Resultados en directo", Align::Center);
    y += h * 0.07;
    c.setFontStyle(printing::kRegular);
    c.setFontSize(h * 0.028);
    if (!competition.empty())
        c.drawText({margin, y, w - margin, y + h * 0.05}, competition, Align::Center);
    y += h * 0.06;
    c.setFontSize(h * 0.02);
    c.drawText({margin, y, w - margin, y + h * 0.04},
               "Conéctese a la red de la piscina y lea este código con el móvil", Align::Center);
    y += h * 0.06;
    // A code of size 0, from text that could not be encoded, draws no square; the address is still
    // printed beneath.
    if (code.size > 0) {
        // Whole device units per module, with the four-module quiet zone the readers need.
        const double side = std::min(w - 2 * margin, h * 0.5);
        // code.size + 8 leaves room for four quiet modules on each side. The module is truncated
        // to whole units, never below 1. For example, a side of 1000 and a size of 25 give 1000/33
        // ≈ 30.3, so 30, and a drawn square of 750.
        const double module = std::max(
            1.0, static_cast<double>(static_cast<int>(side / static_cast<double>(code.size + 8))));
        const double drawn = module * code.size;
        const double left = (w - drawn) / 2;
        // The square starts four modules below y for the quiet zone above. Centring it keeps at
        // least four modules clear on each side horizontally, since drawn ≤ side − 8 modules.
        const double top = y + 4 * module;
        for (int row = 0; row < code.size; ++row)
            for (int col = 0; col < code.size; ++col)
                if (code.at(col, row))
                    c.fillRect({left + col * module, top + row * module, left + (col + 1) * module,
                                top + (row + 1) * module},
                               printing::kBlack);
        // The address starts after the quiet zone below the code.
        y = top + drawn + 4 * module;
    }
    c.setFontStyle(printing::kBold);
    c.setFontSize(h * 0.035);
    c.drawText({margin, y, w - margin, y + h * 0.06}, address, Align::Center);
    y += h * 0.08;
    c.setFontStyle(printing::kRegular);
    c.setFontSize(h * 0.018);
    c.drawText({margin, y, w - margin, y + h * 0.04},
               "Orden de salida, resultados y clasificación; solo lectura.", Align::Center);
}

} // namespace pelagor::live
