// A canvas that draws nothing and remembers every call with its figures, so that tests can check
// where a sheet puts its texts, lines and shading. Texts are measured with a fixed metric.
#pragma once

#include "printing/Canvas.h"

#include <string>
#include <vector>

namespace pelagor::printing {

struct CanvasCall {
    enum class Kind { Font, TextColor, Text, Fill, Line, NewPage };
    Kind kind = Kind::Text;
    int page = 0;                          // 0 for the first page, counted by newPage
    Rect box;                              // Text and Fill
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0; // Line
    std::string text;
    Align align = Align::Left;
    // The font in force when the call was made (after it, for a Font call).
    std::string family;
    double size = 0;
    FontStyle style;
    Argb color = kBlack; // Fill: the fill colour; otherwise the text colour in force
};

class RecordingCanvas : public Canvas {
public:
    // An A4 page at 600 dots per inch.
    static constexpr double kA4Width = 4961;
    static constexpr double kA4Height = 7016;
    // Metric: every character is half the font size wide; every text is 1.2 × size high.
    static constexpr double kCharWidth = 0.5;
    static constexpr double kLineHeight = 1.2;

    explicit RecordingCanvas(double pageWidth = kA4Width, double pageHeight = kA4Height);

    double pageWidth() const override { return mPageWidth; }
    double pageHeight() const override { return mPageHeight; }
    void setFontFamily(const std::string& family) override;
    void setFontSize(double size) override;
    void setFontStyle(FontStyle style) override;
    void setTextColor(Argb color) override;
    double textWidth(const std::string& text) const override;
    double textHeight(const std::string& text) const override;
    void drawText(const Rect& box, const std::string& text, Align align) override;
    void fillRect(const Rect& rect, Argb color) override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void newPage() override;

    const std::vector<CanvasCall>& calls() const { return mCalls; }
    std::vector<CanvasCall> callsOf(CanvasCall::Kind kind) const;
    std::vector<CanvasCall> texts() const { return callsOf(CanvasCall::Kind::Text); }
    std::vector<CanvasCall> lines() const { return callsOf(CanvasCall::Kind::Line); }
    std::vector<CanvasCall> fills() const { return callsOf(CanvasCall::Kind::Fill); }
    int pageCount() const { return mPage + 1; }

private:
    CanvasCall stamped(CanvasCall::Kind kind) const;

    double mPageWidth;
    double mPageHeight;
    std::string mFamily;
    double mSize = 10;
    FontStyle mStyle;
    Argb mColor = kBlack;
    int mPage = 0;
    std::vector<CanvasCall> mCalls;
};

} // namespace pelagor::printing
