// The live pages: the first page with the links, the start lists with a countdown to the
// next top, the results entered so far and the classifications.
#include "live/Pages.h"

namespace pelagor::live {

namespace {

// One inline style sheet for every page. Its class names match what the renderers below emit:
// tr.pausa and tr.club rows, the .cuenta box, and tr.proximo, which only the script sets. The card
// classes Blanca, Amarilla and Roja are matched because cardCell uses the card's own text as the
// class name.
constexpr std::string_view kStyle =
    "body{font-family:system-ui,sans-serif;margin:0;background:#f4f7fa;color:#102030;}"
    "header{background:#0b4f7c;color:#fff;padding:.6em 1em;}"
    "header h1{font-size:1.3em;margin:0 0 .3em;}header p{margin:0 0 .4em;font-size:.9em;}"
    "nav{display:flex;flex-wrap:wrap;gap:.2em 1em;}"
    "nav a{color:#fff;font-weight:600;white-space:nowrap;}"
    ".tabla{overflow-x:auto;}"
    "main{padding:.5em 1em 2em;}section{margin-bottom:1.5em;}h2{font-size:1.15em;}"
    "table{border-collapse:collapse;width:100%;background:#fff;font-size:.95em;}"
    "th,td{border-bottom:1px solid #d0d8e0;padding:.35em .4em;text-align:left;}"
    "th{background:#e3ebf2;}td.n{text-align:right;}tr.pausa td{background:#eef;}"
    "tr.club td{font-weight:700;background:#eef4f9;}"
    "tr.proximo td{background:#fff3c4;font-weight:600;}"
    ".cuenta{font-size:1.2em;font-weight:700;color:#0b4f7c;min-height:1.4em;}"
    ".Blanca{background:#fff;border:1px solid #999;}.Amarilla{background:#ffd800;}"
    ".Roja{background:#d00;color:#fff;}.tarjeta{padding:0 .4em;border-radius:3px;}"
    ".vacio{color:#567;}ul.paginas li{margin:.6em 0;font-size:1.2em;}"
    "footer{font-size:.8em;color:#567;padding:0 1em 1em;}"
    "@media (max-width:600px){th,td{padding:.3em .2em;font-size:.9em;}}";

// Follows the file: asks every second for the snapshot's version and, when it changed, reads
// the page again and swaps its contents. The countdown runs on the desk's clock.
constexpr std::string_view kScript =
    "(function(){'use strict';"
    "var offset=null,version=null,busy=false;"
    "function now(){return offset===null?null:performance.now()+offset;}"
    "function two(n){return(n<10?'0':'')+n;}"
    "function left(ms){var s=Math.max(0,Math.ceil(ms/1000)),m=Math.floor(s/60),h=Math.floor(m/60);"
    "return(h>0?h+':'+two(m%60):two(m))+':'+two(s%60);}"
    "function tick(){var t=now();if(t===null)return;"
    "document.querySelectorAll('section.prueba').forEach(function(sec){"
    "var box=sec.querySelector('.cuenta');if(!box)return;var next=null;"
    "sec.querySelectorAll('tr[data-top]').forEach(function(r){r.classList.remove('proximo');"
    "if(next===null&&Number(r.dataset.top)>t)next=r;});"
    "if(next===null){box.textContent='Sin más tops programados';return;}"
    "next.classList.add('proximo');var c=next.querySelector('.nombre');"
    "box.textContent='Próximo top: '+(c?c.textContent+' ':'')+'a las '+"
    "next.dataset.hora+' · faltan '+left(Number(next.dataset.top)-t);});}"
    "function swap(html){var d=new DOMParser().parseFromString(html,'text/html');"
    "var m=d.getElementById('contenido'),old=document.getElementById('contenido');"
    "if(m&&old){old.replaceWith(document.adoptNode(m));"
    "document.body.dataset.version=d.body.dataset.version;}tick();}"
    "function poll(){if(busy)return;busy=true;"
    "fetch('/estado',{cache:'no-store'}).then(function(r){return r.json();}).then(function(s){"
    "offset=s.reloj-performance.now();version=document.body.dataset.version;"
    "if(String(s.version)!==version)return fetch(location.pathname,{cache:'no-store'})"
    ".then(function(r){return r.text();}).then(swap);tick();})"
    ".catch(function(){}).then(function(){busy=false;});}"
    "document.addEventListener('DOMContentLoaded',function(){poll();"
    "setInterval(poll,1000);setInterval(tick,250);});})();";

// Used for fixed literal pieces of markup; text that comes from the snapshot goes through
// escapeHtml instead.
void append(std::string& out, std::string_view a) {
    out.append(a);
}

// Every snapshot text put in a cell is escaped here. The "n" class is what the style sheet
// right-aligns, so numeric columns line up on their last digit.
std::string cell(std::string_view text, bool numeric = false) {
    std::string out = numeric ? "<td class=\"n\">" : "<td>";
    out += escapeHtml(text);
    out += "</td>";
    return out;
}

// The code is added in parentheses only when it differs from the name. A discipline whose name is
// still its code shows it once, and one named "Dinámica" with code "DYN" shows "Dinámica (DYN)".
std::string heading(const DisciplineView& d) {
    std::string out = "<h2>" + escapeHtml(d.name);
    if (d.name != d.code) out += " (" + escapeHtml(d.code) + ")";
    return out + "</h2>";
}

// An empty card gives an empty cell rather than no cell, so the row keeps its nine columns under
// the header.
std::string cardCell(const std::string& card) {
    if (card.empty()) return "<td></td>";
    // The card's text is one of the rule sets' own words; escaped all the same.
    return "<td><span class=\"tarjeta " + escapeHtml(card) + "\">" + escapeHtml(card) +
           "</span></td>";
}

// Each discipline gets a section of class "prueba", the unit the script scans when it looks for
// the next top. A section that shows a problem or an empty message has no .cuenta box, so the
// script skips it.
void startLists(std::string& out, const Snapshot& s) {
    for (const DisciplineView& d : s.disciplines) {
        out += "<section class=\"prueba\">" + heading(d);
        // startListProblem holds the message of the exception that stopped the start list being
        // computed. It replaces the table entirely.
        if (!d.startListProblem.empty()) {
            out += "<p class=\"vacio\">No se puede calcular el orden de salida: " +
                   escapeHtml(d.startListProblem) + "</p></section>";
            continue;
        }
        if (d.startList.empty()) {
            out += "<p class=\"vacio\">Aún no hay marcas anunciadas.</p></section>";
            continue;
        }
        // The countdown paragraph is left empty here. The script's tick fills it a few times a
        // second once /estado has given it the desk's clock.
        out += "<p class=\"cuenta\"></p><div "
               "class=\"tabla\"><table><thead><tr><th>Ord</th><th>Nombre</th><th>";
        out += d.timed ? "Tiempo" : "Marca";
        out += "</th><th>Calenta</th><th>3 min</th><th>OT</th></tr></thead><tbody>";
        for (const StartRow& r : d.startList) {
            // Pause rows carry no data-top, so the script's tr[data-top] query never picks one as
            // the next top.
            if (r.pause) {
                out += "<tr class=\"pausa\"><td colspan=\"6\">Pausa</td></tr>";
                continue;
            }
            // data-top is the top in milliseconds of the day, compared by the script with the
            // desk's clock. For example, with the desk at 36000000 (10:00:00) and a row at
            // 36090000, that row is marked as next and shows "faltan 01:30". data-hora and the
            // "nombre" cell supply the time and name in the countdown text.
            out += "<tr data-top=\"" + std::to_string(r.topMs) + "\" data-hora=\"" +
                   escapeHtml(r.top) + "\">" + cell(r.order, true) + "<td class=\"nombre\">" +
                   escapeHtml(r.name) + "</td>" + cell(r.announced, true) + cell(r.warmUp) +
                   cell(r.call) + cell(r.top) + "</tr>";
        }
        out += "</tbody></table></div></section>";
    }
}

// One row per stored result, in the order the snapshot read them; the card column goes through
// cardCell so it gets its colour class.
void results(std::string& out, const Snapshot& s) {
    for (const DisciplineView& d : s.disciplines) {
        out += "<section>" + heading(d);
        if (d.results.empty()) {
            out += "<p class=\"vacio\">Aún no hay resultados.</p></section>";
            continue;
        }
        out +=
            "<div "
            "class=\"tabla\"><table><thead><tr><th>ID</th><th>Nombre</th><th>M.A.</th><th>M.R.</th>"
            "<th>Penal</th><th>Puntos</th><th>Tarjeta</th><th>Penalizaciones</th>"
            "<th>Observaciones</th></tr></thead><tbody>";
        for (const ResultRow& r : d.results)
            out += "<tr>" + cell(std::to_string(r.part), true) + cell(r.name) +
                   cell(r.announced, true) + cell(r.realised, true) + cell(r.penalty, true) +
                   cell(r.points, true) + cardCell(r.card) + cell(r.codes) + cell(r.remarks) +
                   "</tr>";
        out += "</tbody></table></div></section>";
    }
}

// Rows arrive already ranked, with positions computed when the snapshot was built; this function
// only lays them out.
void classification(std::string& out, const Snapshot& s) {
    for (const DisciplineView& d : s.disciplines) {
        out += "<section>" + heading(d);
        if (d.classification.empty()) {
            out += "<p class=\"vacio\">Aún no hay clasificación.</p></section>";
            continue;
        }
        out += "<div "
               "class=\"tabla\"><table><thead><tr><th>Pos</th><th>Nombre</th><th>Sexo</"
               "th><th>Equipo</th>"
               "<th>Marca</th><th>Puntos</th></tr></thead><tbody>";
        for (const RankedRow& r : d.classification)
            out += "<tr>" + cell(std::to_string(r.position), true) + cell(r.name) + cell(r.sex) +
                   cell(r.team) + cell(r.mark, true) + cell(r.points, true) + "</tr>";
        out += "</tbody></table></div></section>";
    }
}

// A note from the snapshot replaces every table on the page. It is set when the rule set gives no
// points.
void rankings(std::string& out, const Snapshot& s) {
    if (!s.rankingsNote.empty()) {
        out += "<p class=\"vacio\">" + escapeHtml(s.rankingsNote) + "</p>";
        return;
    }
    for (const RankingView& r : s.rankings) {
        out += "<section><h2>" + escapeHtml(r.title) + "</h2>";
        if (r.rows.empty()) {
            out += "<p class=\"vacio\">Aún no hay puntos.</p></section>";
            continue;
        }
        out += "<div class=\"tabla\"><table><thead><tr>";
        for (const std::string& h : r.headers)
            out += "<th>" + escapeHtml(h) + "</th>";
        out += "</tr></thead><tbody>";
        for (const RankingView::Row& row : r.rows) {
            out += row.bold ? "<tr class=\"club\">" : "<tr>";
            for (std::size_t c = 0; c < row.cells.size(); ++c)
                out += cell(row.cells[c], c < r.numeric.size() && r.numeric[c]);
            out += "</tr>";
        }
        out += "</tbody></table></div></section>";
    }
}

} // namespace

// One fixed order, used by the nav bar, the index list and findPage. Each of the five Page values
// has exactly one entry here.
const std::vector<PageInfo>& pages() {
    static const std::vector<PageInfo> all{
        {Page::Index, "/", "Inicio"},
        {Page::StartLists, "/salidas", "Orden de salida"},
        {Page::Results, "/resultados", "Resultados"},
        {Page::Classification, "/clasificacion", "Clasificación"},
        {Page::Rankings, "/rankings", "General y clubes"},
    };
    return all;
}

// A plain string compare, so case and trailing slash matter: "/resultados/" or "/Resultados"
// return nullptr.
const PageInfo* findPage(std::string_view path) {
    for (const PageInfo& p : pages())
        if (p.path == path) return &p;
    return nullptr;
}

// Reserving the input size is only a lower bound: each of the five characters grows to an entity,
// e.g. "a<b" becomes "a&lt;b". Every other byte is copied unchanged, so UTF-8 text passes through
// as written.
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string_view pageStyle() {
    return kStyle;
}

std::string_view pageScript() {
    return kScript;
}

// info is found by scanning pages(); since every Page value has an entry there, it is set for any
// of the five values before it is dereferenced below.
std::string renderPage(const Snapshot& s, Page page) {
    const PageInfo* info = nullptr;
    for (const PageInfo& p : pages())
        if (p.page == page) info = &p;
    // The competition's name is used only when one is open; otherwise the title has no suffix and
    // the heading falls back to "Pelagor".
    const std::string competition = s.hasCompetition ? s.competition : std::string();
    std::string out;
    out.reserve(4096);
    append(out, "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\">"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                "<title>");
    out += escapeHtml(info->title);
    if (!competition.empty()) out += " · " + escapeHtml(competition);
    append(out, "</title><style>");
    append(out, kStyle);
    append(out, "</style><script>");
    append(out, kScript);
    // data-version is what the script compares with /estado's version. If a page rendered at
    // version 7 polls and sees 8, it fetches its own path again and takes the new version from the
    // fetched body.
    out += "</script></head><body data-version=\"" + std::to_string(s.version) + "\"><header><h1>" +
           (competition.empty() ? std::string("Pelagor") : escapeHtml(competition)) + "</h1>";
    // The separator appears only when both place and date are present, so one alone shows without
    // a stray dot.
    if (!s.place.empty() || !s.date.empty()) {
        out += "<p>" + escapeHtml(s.place);
        if (!s.place.empty() && !s.date.empty()) out += " · ";
        out += escapeHtml(s.date) + "</p>";
    }
    append(out, "<nav>");
    for (const PageInfo& p : pages())
        out += "<a href=\"" + std::string(p.path) + "\">" + escapeHtml(p.title) + "</a>";
    // Only the element with id "contenido" is swapped by the script. The header, nav and title are
    // not refreshed, so a change of competition name shows only after a full reload.
    append(out, "</nav></header><main id=\"contenido\">");
    // No open competition takes precedence over every page, the index included. A competition with
    // no disciplines still lets the index list its links.
    if (!s.hasCompetition) {
        append(out, "<p class=\"vacio\">No hay ninguna competición abierta en la mesa.</p>");
    } else if (s.disciplines.empty() && page != Page::Index) {
        append(out, "<p class=\"vacio\">La competición aún no tiene modalidades.</p>");
    } else {
        switch (page) {
        case Page::Index:
            append(out, "<ul class=\"paginas\">");
            for (const PageInfo& p : pages())
                if (p.page != Page::Index)
                    out += "<li><a href=\"" + std::string(p.path) + "\">" + escapeHtml(p.title) +
                           "</a></li>";
            append(out, "</ul><p>Las páginas se actualizan solas con cada resultado guardado "
                        "en la mesa.</p>");
            break;
        case Page::StartLists:
            startLists(out, s);
            break;
        case Page::Results:
            results(out, s);
            break;
        case Page::Classification:
            classification(out, s);
            break;
        case Page::Rankings:
            rankings(out, s);
            break;
        }
    }
    // The footer is written the same way for every page and state.
    append(out, "</main><footer>Pelagor · solo lectura</footer></body></html>");
    return out;
}

// Hand-built JSON; both fields are integers, so nothing needs escaping. The script sets its offset
// to reloj minus performance.now(), so countdowns follow the desk's clock rather than the phone's.
// timeOfDay must use the same milliseconds-of-day scale as each row's topMs.
std::string renderStatus(const Snapshot& s, TimeMs timeOfDay) {
    return "{\"version\":" + std::to_string(s.version) + ",\"reloj\":" + std::to_string(timeOfDay) +
           "}";
}

} // namespace pelagor::live
