// The QR code of the pages' address (libqrencode), as a square of modules.
#pragma once

#include <string>
#include <vector>

namespace pelagor::live {

struct QrCode {
    int size = 0;           // modules per side; 0 when the text could not be encoded
    std::vector<bool> dark; // size × size, row by row
    bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
};

// Medium error correction, so that a slightly worn poster still reads.
QrCode encodeQr(const std::string& text);

} // namespace pelagor::live
