// The address's QR code and the one-page poster.
#include "live/Poster.h"
#include "live/QrCode.h"

#include "printing/RecordingCanvas.h"

#include <gtest/gtest.h>

namespace pelagor::live {
namespace {

// The three finder squares of a QR code: a dark 7 × 7 ring around a dark 3 × 3 centre.
bool finderAt(const QrCode& q, int x0, int y0) {
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
            const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            if (q.at(x0 + x, y0 + y) != (ring || centre)) return false;
        }
    return true;
}

TEST(LiveQr, TheAddressBecomesACodeWithItsFinderSquares) {
    const QrCode q = encodeQr("http://192.168.1.20:8080/");
    ASSERT_GE(q.size, 21);
    EXPECT_EQ((q.size - 21) % 4, 0);
    EXPECT_TRUE(finderAt(q, 0, 0));
    EXPECT_TRUE(finderAt(q, q.size - 7, 0));
    EXPECT_TRUE(finderAt(q, 0, q.size - 7));
    // A longer text needs a larger code.
    EXPECT_GT(encodeQr(std::string(200, 'a')).size, q.size);
}

TEST(LivePoster, OnePageWithTheCompetitionTheAddressAndEveryDarkModule) {
    const QrCode q = encodeQr("http://10.0.0.5:8080/");
    printing::RecordingCanvas canvas;
    imprimirCartel(canvas, "Copa de Invierno", "http://10.0.0.5:8080/", q);
    EXPECT_TRUE(canvas.callsOf(printing::CanvasCall::Kind::NewPage).empty());
    std::vector<std::string> texts;
    for (const auto& t : canvas.texts())
        texts.push_back(t.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Copa de Invierno"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "http://10.0.0.5:8080/"), texts.end());
    std::size_t dark = 0;
    for (const bool d : q.dark)
        dark += d;
    const auto fills = canvas.fills();
    EXPECT_EQ(fills.size(), dark);
    // Square modules, all on the page.
    for (const auto& f : fills) {
        EXPECT_DOUBLE_EQ(f.box.width(), f.box.height());
        EXPECT_GE(f.box.left, 0);
        EXPECT_LE(f.box.right, canvas.pageWidth());
        EXPECT_LE(f.box.bottom, canvas.pageHeight());
    }
}

} // namespace
} // namespace pelagor::live
