// Categories, the overall and club rankings and the podium over plain rows.
#include "data/Rankings.h"

#include "core/NumberFormat.h"
#include "core/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>

namespace pelagor {

// Example for 2026: Junior 2009–2026 (up to 17), Senior 1987–2008 (18 to 39), Master 1900–1986 (40
// and over).
std::vector<Category> defaultCategories(int year) {
    // An athlete's age is the one reached in the competition's year.
    return {{"Junior", 0, year - (kJuniorUnder - 1), year},
            {"Senior", 0, year - (kMasterFrom - 1), year - kJuniorUnder},
            {"Master", 0, kFirstBirthYear, year - kMasterFrom}};
}

namespace {
std::string sexText(char sex) {
    return sex == 'M' ? "hombres nacidos" : sex == 'F' ? "mujeres nacidas" : "atletas nacidos";
}
// Two categories can share athletes when either takes both sexes or both take the same one.
bool sexesMeet(char a, char b) {
    return a == 0 || b == 0 || a == b;
}
} // namespace

CategoryCheck checkCategories(const std::vector<Category>& categories, int currentYear) {
    CategoryCheck check;
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const Category& c = categories[i];
        // Names are trimmed, so a name of only spaces counts as none.
        const std::string name = trim(c.name);
        const std::string who = "La categoría «" + shortText(name) + "»";
        if (name.empty()) {
            check.errors.push_back("La categoría de la fila " + std::to_string(i + 1) +
                                   " no tiene nombre.");
            continue;
        }
        // Names are compared case-folded with every earlier row, so "Junior" and "junior" clash.
        // Each later copy reports once per earlier copy.
        for (std::size_t j = 0; j < i; ++j)
            if (foldCase(trim(categories[j].name)) == foldCase(name))
                check.errors.push_back(who + " está dos veces.");
        // A reversed range is reported instead of an empty one, never both.
        if (c.from > c.to)
            check.errors.push_back(who + " va del año " + std::to_string(c.from) + " al " +
                                   std::to_string(c.to) +
                                   ": el primer año de nacimiento es posterior al último "
                                   "(rango al revés). Escriba el año más antiguo en «Desde».");
        else if (c.to < kFirstBirthYear || c.from > currentYear)
            check.errors.push_back(
                who + " va del año " + std::to_string(c.from) + " al " + std::to_string(c.to) +
                ": ningún año de nacimiento posible cae en él (rango vacío). "
                "Los años van de " +
                std::to_string(kFirstBirthYear) + " a " + std::to_string(currentYear) + ".");
    }
    // Overlaps are only looked for in a list with no errors.
    if (!check.errors.empty()) return check;
    for (std::size_t i = 0; i < categories.size(); ++i)
        for (std::size_t j = i + 1; j < categories.size(); ++j) {
            const Category& a = categories[i];
            const Category& b = categories[j];
            // Two ranges intersect unless one ends before the other starts.
            if (!sexesMeet(a.sex, b.sex) || a.to < b.from || b.to < a.from) continue;
            // Example: Senior 1987–2008 and a category 2000–2012 overlap from 2000 to 2008. A
            // single common year is worded as "en 2000".
            const int from = std::max(a.from, b.from), to = std::min(a.to, b.to);
            // The message names the specific sex when either category has one.
            const char sex = a.sex != 0 ? a.sex : b.sex;
            check.overlaps.push_back(
                "Las categorías «" + shortText(a.name) + "» y «" + shortText(b.name) +
                "» se solapan (" + sexText(sex) + " " +
                (from == to ? "en " + std::to_string(from)
                            : "de " + std::to_string(from) + " a " + std::to_string(to)) +
                "): esos atletas figuran en las dos.");
        }
    return check;
}

std::optional<int> parseBirthYear(const std::string& text, int currentYear, std::string* error) {
    const std::string t = trim(text);
    // A text that is empty after trimming gives no year and leaves `error` alone.
    if (t.empty()) return std::nullopt;
    int year = 0;
    // The whole trimmed text must be the number, so "1990a" and "19 90" fail.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), year);
    if (ec != std::errc() || end != t.data() + t.size()) {
        if (error)
            *error = "«" + shortText(t) +
                     "» no es un año de nacimiento: escriba el año con "
                     "cuatro cifras (por ejemplo, 1990).";
        return std::nullopt;
    }
    if (year > currentYear) {
        if (error)
            *error = "El año de nacimiento " + std::to_string(year) +
                     " está en el futuro (estamos "
                     "en " +
                     std::to_string(currentYear) + ").";
        return std::nullopt;
    }
    // Example: "90" reads as 90 and lands here, asking for four digits.
    if (year < kFirstBirthYear) {
        if (error)
            *error = "El año de nacimiento " + std::to_string(year) + " es anterior a " +
                     std::to_string(kFirstBirthYear) + ": escriba el año con cuatro cifras.";
        return std::nullopt;
    }
    return year;
}

bool inCategory(const Category& category, const std::string& sex, std::optional<int> birthYear) {
    if (!birthYear) return false;
    // Only the first character of `sex`, upper-cased, is compared, so "m" and "Masculino" match
    // 'M'. An empty sex fails a category with a sex but passes one for both.
    if (category.sex != 0 && (sex.empty() || toUpperAscii(sex)[0] != category.sex)) return false;
    return *birthYear >= category.from && *birthYear <= category.to;
}

bool givesPoints(const RuleSet& rules) {
    // Both factors exactly 1 and no shortfall penalty are read as a set that ranks by the
    // performance itself. Any other value means points.
    return rules.pointsPerSecond != 1 || rules.pointsPerMetre != 1 || rules.shortfallPerUnit > 0;
}

bool AthleteFilter::accepts(const RankedAthlete& athlete) const {
    if (sex != 0 && (athlete.sex.empty() || toUpperAscii(athlete.sex)[0] != sex)) return false;
    // No category takes every athlete, even one without a year of birth.
    return !category || inCategory(*category, athlete.sex, athlete.birthYear);
}

namespace {
// Points are shown and compared in hundredths: 19.399999999999998 and 19.400000000000002 (the
// same 19,40 reached by two sums) share a place, as the rule sets say equal points do.
double hundredths(double points) {
    return std::round(points * 100) / 100;
}
// Integer hundredths are used for every equality test, so ties don't depend on floating-point
// noise. Ordering between different values still uses the doubles.
long long inHundredths(double points) {
    return std::llround(points * 100);
}
} // namespace

std::vector<OverallRow> overallRanking(const RankingInput& input, const AthleteFilter& filter) {
    std::vector<OverallRow> rows;
    rows.reserve(input.athletes.size());
    for (std::size_t i = 0; i < input.athletes.size(); ++i) {
        const RankedAthlete& a = input.athletes[i];
        if (!filter.accepts(a)) continue;
        double total = 0;
        for (const auto& p : a.points)
            total += hundredths(p.value_or(0));
        rows.push_back({0, i, hundredths(total)});
    }
    // Example: totals 19,40, 19,40 and 18,00 get places 1, 1 and 3. Tied athletes are listed by
    // id.
    std::stable_sort(rows.begin(), rows.end(), [&](const OverallRow& x, const OverallRow& y) {
        if (inHundredths(x.total) != inHundredths(y.total)) return x.total > y.total;
        return input.athletes[x.athlete].id < input.athletes[y.athlete].id;
    });
    // A tie copies the previous place, and the next distinct total takes its position plus one.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].place = i > 0 && inHundredths(rows[i].total) == inHundredths(rows[i - 1].total)
                            ? rows[i - 1].place
                            : static_cast<int>(i + 1);
    return rows;
}

namespace {
double athletePoints(const RankedAthlete& a, std::optional<std::size_t> discipline) {
    if (discipline)
        return *discipline < a.points.size() ? hundredths(a.points[*discipline].value_or(0)) : 0;
    double total = 0;
    for (const auto& p : a.points)
        total += hundredths(p.value_or(0));
    return hundredths(total);
}
} // namespace

std::vector<ClubRow> clubRanking(const RankingInput& input, const AthleteFilter& filter,
                                 std::optional<std::size_t> discipline, int best) {
    // Clubs are told apart as the user sees them: letter case does not make another.
    std::unordered_map<std::string, std::size_t> byTeam;
    std::vector<ClubRow> clubs;
    for (std::size_t i = 0; i < input.athletes.size(); ++i) {
        const RankedAthlete& a = input.athletes[i];
        // An athlete with a blank team joins no club.
        const std::string team = trim(a.team);
        if (team.empty() || !filter.accepts(a)) continue;
        // The key is the case-folded name, while the first spelling met becomes the one shown.
        auto [it, added] = byTeam.emplace(foldCase(team), clubs.size());
        if (added) clubs.push_back({0, team, 0, 0, {}, 0});
        ClubRow& club = clubs[it->second];
        // Every accepted member is added here, and the list is cut to the best ones below.
        // `athletes` keeps the full count.
        club.counted.push_back({i, athletePoints(a, discipline)});
        ++club.athletes;
    }
    // A `best` below 1 is treated as 1.
    const std::size_t n = static_cast<std::size_t>(std::max(best, 1));
    for (ClubRow& club : clubs) {
        std::stable_sort(club.counted.begin(), club.counted.end(),
                         [&](const ClubMember& x, const ClubMember& y) {
                             // Best first within the club, and equal points by id, so the members
                             // counted are always the same.
                             if (inHundredths(x.points) != inHundredths(y.points))
                                 return x.points > y.points;
                             return input.athletes[x.athlete].id < input.athletes[y.athlete].id;
                         });
        if (club.counted.size() > n) club.counted.resize(n);
        for (const ClubMember& m : club.counted)
            club.total += m.points;
        club.total = hundredths(club.total);
        // The highest score counted, which breaks ties between clubs.
        club.best = club.counted.empty() ? 0 : club.counted.front().points;
    }
    // Example: A totals 30,00 with a best of 12,00, B totals 30,00 with a best of 15,00, so B is
    // first. The folded name only orders clubs; it never separates their places.
    std::stable_sort(clubs.begin(), clubs.end(), [](const ClubRow& x, const ClubRow& y) {
        if (inHundredths(x.total) != inHundredths(y.total)) return x.total > y.total;
        if (inHundredths(x.best) != inHundredths(y.best)) return x.best > y.best;
        return foldCase(x.team) < foldCase(y.team);
    });
    for (std::size_t i = 0; i < clubs.size(); ++i) {
        // Clubs share a place only when both their totals and their bests are equal in hundredths.
        const bool tied = i > 0 &&
                          inHundredths(clubs[i].total) == inHundredths(clubs[i - 1].total) &&
                          inHundredths(clubs[i].best) == inHundredths(clubs[i - 1].best);
        clubs[i].place = tied ? clubs[i - 1].place : static_cast<int>(i + 1);
    }
    return clubs;
}

std::vector<PodiumGroup> podium(const RankingInput& input,
                                const std::optional<Category>& category) {
    std::vector<PodiumGroup> groups;
    // Each discipline gives two groups, women first, then men, even when a group ends up empty.
    for (std::size_t d = 0; d < input.codes.size(); ++d)
        for (const char sex : {'F', 'M'}) {
            PodiumGroup group{d, sex, category ? category->name : std::string(), {}};
            const AthleteFilter filter{sex, category};
            std::vector<PodiumEntry> all;
            for (std::size_t i = 0; i < input.athletes.size(); ++i) {
                const RankedAthlete& a = input.athletes[i];
                // No result, zero or negative points give no podium place.
                if (!filter.accepts(a) || d >= a.points.size() || !a.points[d] || *a.points[d] <= 0)
                    continue;
                all.push_back(
                    {0, i, hundredths(*a.points[d]), d < a.marks.size() ? a.marks[d] : ""});
            }
            std::stable_sort(all.begin(), all.end(),
                             [&](const PodiumEntry& x, const PodiumEntry& y) {
                                 if (inHundredths(x.points) != inHundredths(y.points))
                                     return x.points > y.points;
                                 return input.athletes[x.athlete].id < input.athletes[y.athlete].id;
                             });
            for (std::size_t i = 0; i < all.size(); ++i) {
                // Example: points 10, 9, 9, 9 and 8 give places 1, 2, 2, 2 and 5. All four tied
                // athletes are kept, and the loop stops at the 5.
                all[i].place =
                    i > 0 && inHundredths(all[i].points) == inHundredths(all[i - 1].points)
                        ? all[i - 1].place
                        : static_cast<int>(i + 1);
                // Sorting makes every later entry's place larger, so the loop can stop at the
                // first place past 3.
                if (all[i].place > 3) break;
                group.entries.push_back(all[i]);
            }
            groups.push_back(std::move(group));
        }
    return groups;
}

namespace {
std::string pointsText(double points) {
    return formatShortest(points);
}
} // namespace

RankingTable overallTable(const RankingInput& input, const std::vector<OverallRow>& rows) {
    RankingTable t;
    t.headers = {"Pos.", "Nombre", "Equipo"};
    // `numeric` runs parallel to `headers`, one flag per column.
    t.numeric = {true, false, false};
    for (const std::string& code : input.codes) {
        t.headers.push_back(code);
        t.numeric.push_back(true);
    }
    t.headers.push_back("Total");
    t.numeric.push_back(true);
    for (const OverallRow& r : rows) {
        const RankedAthlete& a = input.athletes[r.athlete];
        RankingTable::Row row{{std::to_string(r.place), a.name, a.team}, false};
        for (std::size_t d = 0; d < input.codes.size(); ++d)
            row.cells.push_back(d < a.points.size() && a.points[d] ? pointsText(*a.points[d])
                                                                   : std::string());
        row.cells.push_back(pointsText(r.total));
        t.rows.push_back(std::move(row));
    }
    return t;
}

RankingTable clubTable(const RankingInput& input, const std::vector<ClubRow>& clubs) {
    RankingTable t;
    t.headers = {"Pos.", "Club", "Puntos", "Mejor"};
    t.numeric = {true, false, true, true};
    for (const ClubRow& c : clubs) {
        // The club's row is bold. Its counted athletes follow it, indented by four spaces, with
        // empty Pos. and Mejor cells.
        t.rows.push_back(
            {{std::to_string(c.place), c.team, pointsText(c.total), pointsText(c.best)}, true});
        for (const ClubMember& m : c.counted)
            t.rows.push_back(
                {{"", "    " + input.athletes[m.athlete].name, pointsText(m.points), ""}, false});
    }
    return t;
}

RankingTable podiumTable(const RankingInput& input, const std::vector<PodiumGroup>& groups) {
    RankingTable t;
    t.headers = {"Modalidad", "Sexo", "Puesto", "Nombre", "Equipo", "Marca", "Puntos"};
    t.numeric = {false, false, true, false, false, false, true};
    // A group with no entries adds no rows. Any sex other than 'F' shows as Masculina.
    for (const PodiumGroup& g : groups)
        for (const PodiumEntry& e : g.entries) {
            const RankedAthlete& a = input.athletes[e.athlete];
            t.rows.push_back(
                {{input.codes[g.discipline], g.sex == 'F' ? "Femenina" : "Masculina",
                  std::to_string(e.place), a.name, a.team, e.mark, pointsText(e.points)},
                 false});
        }
    return t;
}

} // namespace pelagor
