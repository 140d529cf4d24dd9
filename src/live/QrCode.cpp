// The address as a QR code, through libqrencode.
#include "live/QrCode.h"

#include <qrencode.h>

#include <memory>

namespace pelagor::live {

QrCode encodeQr(const std::string& text) {
    QrCode code;
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> encoded(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!encoded) return code;
    code.size = encoded->width;
    code.dark.resize(static_cast<std::size_t>(code.size) * static_cast<std::size_t>(code.size));
    for (std::size_t i = 0; i < code.dark.size(); ++i)
        code.dark[i] = (encoded->data[i] & 1) != 0; // bit 0 is a dark module
    return code;
}

} // namespace pelagor::live
