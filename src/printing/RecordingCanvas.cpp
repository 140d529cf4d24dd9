// The recording canvas.
#include "printing/RecordingCanvas.h"

#include "core/Text.h"

namespace pelagor::printing {

RecordingCanvas::RecordingCanvas(double pageWidth, double pageHeight)
    : mPageWidth(pageWidth), mPageHeight(pageHeight) {}

CanvasCall RecordingCanvas::stamped(CanvasCall::Kind kind) const {
    CanvasCall call;
    call.kind = kind;
    call.page = mPage;
    call.family = mFamily;
    call.size = mSize;
    call.style = mStyle;
    call.color = mColor;
    return call;
}

void RecordingCanvas::setFontFamily(const std::string& family) {
    mFamily = family;
    mCalls.push_back(stamped(CanvasCall::Kind::Font));
}

void RecordingCanvas::setFontSize(double size) {
    mSize = size;
    mCalls.push_back(stamped(CanvasCall::Kind::Font));
}

void RecordingCanvas::setFontStyle(FontStyle style) {
    mStyle = style;
    mCalls.push_back(stamped(CanvasCall::Kind::Font));
}

void RecordingCanvas::setTextColor(Argb color) {
    mColor = color;
    mCalls.push_back(stamped(CanvasCall::Kind::TextColor));
}

double RecordingCanvas::textWidth(const std::string& text) const {
    return static_cast<double>(utf8Length(text)) * mSize * kCharWidth;
}

double RecordingCanvas::textHeight(const std::string&) const {
    return mSize * kLineHeight;
}

void RecordingCanvas::drawText(const Rect& box, const std::string& text, Align align) {
    CanvasCall call = stamped(CanvasCall::Kind::Text);
    call.box = box;
    call.text = text;
    call.align = align;
    mCalls.push_back(std::move(call));
}

void RecordingCanvas::fillRect(const Rect& rect, Argb color) {
    CanvasCall call = stamped(CanvasCall::Kind::Fill);
    call.box = rect;
    call.color = color;
    mCalls.push_back(std::move(call));
}

void RecordingCanvas::drawLine(double x1, double y1, double x2, double y2) {
    CanvasCall call = stamped(CanvasCall::Kind::Line);
    call.x1 = x1;
    call.y1 = y1;
    call.x2 = x2;
    call.y2 = y2;
    mCalls.push_back(std::move(call));
}

void RecordingCanvas::newPage() {
    mCalls.push_back(stamped(CanvasCall::Kind::NewPage));
    ++mPage;
}

std::vector<CanvasCall> RecordingCanvas::callsOf(CanvasCall::Kind kind) const {
    std::vector<CanvasCall> out;
    for (const auto& call : mCalls)
        if (call.kind == kind) out.push_back(call);
    return out;
}

} // namespace pelagor::printing
