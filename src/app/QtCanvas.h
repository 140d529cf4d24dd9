// The sheets' canvas over a QPainter on a printer: the page's device units are the printer's
// dots, and font sizes are pixel sizes in those dots.
#pragma once

#include "printing/Canvas.h"

#include <QColor>
#include <QFont>
#include <QPen>

class QPainter;
class QPrinter;

namespace pelagor {

class QtCanvas final : public printing::Canvas {
public:
    // `painter` is active on `printer` for as long as the canvas is used.
    QtCanvas(QPainter& painter, QPrinter& printer);

    double pageWidth() const override;
    double pageHeight() const override;
    void setFontFamily(const std::string& family) override;
    void setFontSize(double size) override;
    void setFontStyle(printing::FontStyle style) override;
    void setTextColor(printing::Argb color) override;
    double textWidth(const std::string& text) const override;
    double textHeight(const std::string& text) const override;
    void drawText(const printing::Rect& box, const std::string& text,
                  printing::Align align) override;
    void fillRect(const printing::Rect& rect, printing::Argb color) override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void newPage() override;

private:
    void applyFont();

    QPainter& mPainter;
    QPrinter& mPrinter;
    QFont mFont;
    QColor mTextColor = Qt::black;
    QPen mLinePen;
};

} // namespace pelagor
