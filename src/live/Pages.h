// The live pages as HTML: plain functions from a snapshot to the text a browser reads, every
// name escaped, style and script inline, in Spanish.
#pragma once

#include "core/TimeValue.h"
#include "live/Snapshot.h"

#include <string>
#include <string_view>
#include <vector>

namespace pelagor::live {

enum class Page { Index, StartLists, Results, Classification, Rankings };

struct PageInfo {
    Page page;
    std::string_view path;  // "/resultados"
    std::string_view title; // "Resultados"
};

// Every page, the first page first.
const std::vector<PageInfo>& pages();
// The page served at `path` exactly; nullptr for any other path.
const PageInfo* findPage(std::string_view path);

// The path the pages ask every second for the snapshot's version and the desk's clock.
inline constexpr std::string_view kStatusPath = "/estado";

// &, <, >, " and ' as entities, so that a text is shown as written, never read as markup.
std::string escapeHtml(std::string_view text);

std::string renderPage(const Snapshot& snapshot, Page page);
// {"version":N,"reloj":MS}: the version of the snapshot and the desk's time of day in
// milliseconds, for the countdown.
std::string renderStatus(const Snapshot& snapshot, TimeMs timeOfDay);

// The one style sheet and the one script every page holds inline; the server allows exactly
// these by their hashes.
std::string_view pageStyle();
std::string_view pageScript();

} // namespace pelagor::live
