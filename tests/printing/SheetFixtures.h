// Sample sheets for the layout tests and small queries over what a recording canvas received.
#pragma once

#include "printing/Impresion.h"
#include "printing/RecordingCanvas.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace pelagor::printing::test {

inline std::string athleteName(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Atleta %03d", i);
    return buf;
}

// `count` athletes in groups of `lanes`; after every group listed in `pausesAfter` an empty row.
inline StartListSheet startList(int count, int lanes = 2, const std::string& code = "DIN",
                                const std::vector<int>& pausesAfter = {}) {
    StartListSheet sheet{"Open Pelagor", code, code == "STA" ? "Estática" : "Dinámica", {}};
    for (int i = 0; i < count; ++i) {
        const int group = i / lanes + 1;
        sheet.rows.push_back({std::to_string(group), athleteName(i + 1), std::to_string(50 + i),
                              "04:05", "07:42", "08:27", "08:30"});
        const bool lastOfGroup = (i + 1) % lanes == 0 || i + 1 == count;
        if (lastOfGroup &&
            std::find(pausesAfter.begin(), pausesAfter.end(), group) != pausesAfter.end())
            sheet.rows.push_back({});
    }
    return sheet;
}

inline ClassificationSheet classification(int count, const std::string& category = "Todos") {
    ClassificationSheet sheet{"Open Pelagor", count ? "DIN" : "", std::nullopt, category, {}};
    if (count) sheet.disciplineName = "Dinámica";
    for (int i = 0; i < count; ++i)
        sheet.rows.push_back(
            {athleteName(i + 1), "Club Apnea", std::to_string(150 - i), 150.0 - i});
    return sheet;
}

// The text calls whose text is `text`.
inline std::vector<CanvasCall> textsEqual(const RecordingCanvas& canvas, const std::string& text) {
    std::vector<CanvasCall> out;
    for (const auto& call : canvas.texts())
        if (call.text == text) out.push_back(call);
    return out;
}

inline CanvasCall onlyText(const RecordingCanvas& canvas, const std::string& text) {
    auto found = textsEqual(canvas, text);
    return found.size() == 1 ? found.front() : CanvasCall{};
}

inline bool isVertical(const CanvasCall& line) {
    return line.x1 == line.x2;
}

inline std::vector<CanvasCall> verticals(const RecordingCanvas& canvas, int page = 0) {
    std::vector<CanvasCall> out;
    for (const auto& line : canvas.lines())
        if (isVertical(line) && line.page == page) out.push_back(line);
    return out;
}

inline std::vector<CanvasCall> horizontals(const RecordingCanvas& canvas, int page = 0) {
    std::vector<CanvasCall> out;
    for (const auto& line : canvas.lines())
        if (!isVertical(line) && line.page == page) out.push_back(line);
    return out;
}

} // namespace pelagor::printing::test
