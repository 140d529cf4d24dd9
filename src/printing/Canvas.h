// The abstract printed page the sheets draw on: page size, font, text colour, text measuring, text
// in a box, filled rectangles, lines and page breaks, all in the page's device units.
#pragma once

#include <cstdint>
#include <string>

namespace pelagor::printing {

// Horizontal alignment of a text in its box; texts are always centred vertically.
enum class Align { Left, Center, Right };

struct FontStyle {
    bool bold = false;
    bool italic = false;
    friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

inline constexpr FontStyle kRegular{};
inline constexpr FontStyle kBold{true, false};
inline constexpr FontStyle kBoldItalic{true, true};

// A colour as 0xAARRGGBB.
using Argb = std::uint32_t;
inline constexpr Argb kBlack = 0xFF000000;

// x grows to the right, y downwards, from the top left corner of the page.
struct Rect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual double pageWidth() const = 0;
    virtual double pageHeight() const = 0;

    virtual void setFontFamily(const std::string& family) = 0;
    // Size of the font in device units of the page (a pixel size, not points).
    virtual void setFontSize(double size) = 0;
    virtual void setFontStyle(FontStyle style) = 0;
    virtual void setTextColor(Argb color) = 0;

    // Measured in the current font; texts are UTF-8.
    virtual double textWidth(const std::string& text) const = 0;
    virtual double textHeight(const std::string& text) const = 0;

    // One line, never wrapped, centred vertically in the box. The box places the text; a text
    // wider than its box runs over its edge rather than being cut.
    virtual void drawText(const Rect& box, const std::string& text, Align align) = 0;
    virtual void fillRect(const Rect& rect, Argb color) = 0;
    // A line with the canvas's default pen.
    virtual void drawLine(double x1, double y1, double x2, double y2) = 0;
    // Ends the current page; the font and colour stay as they were.
    virtual void newPage() = 0;
};

} // namespace pelagor::printing
