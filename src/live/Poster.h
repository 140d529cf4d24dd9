// The poster for the pool's wall: the competition, the address of the live pages and its QR
// code, on one page.
#pragma once

#include "printing/Canvas.h"
#include "live/QrCode.h"

#include <string>

namespace pelagor::live {

void imprimirCartel(printing::Canvas& canvas, const std::string& competition,
                    const std::string& address, const QrCode& code);

} // namespace pelagor::live
