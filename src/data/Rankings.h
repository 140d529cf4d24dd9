// Age categories, the overall ranking across disciplines, the club ranking and the podium of a
// competition, computed over plain rows (no database, no GUI).
#pragma once

#include "core/RuleSets.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelagor {

// An age category of a competition: a name, the sex it takes ('M', 'F', or 0 for both) and the
// years of birth it takes, both included.
struct Category {
    std::string name;
    char sex = 0;
    int from = 0;
    int to = 0;
    friend bool operator==(const Category&, const Category&) = default;
};

// The oldest year of birth a category may take: earlier years are typing errors.
inline constexpr int kFirstBirthYear = 1900;
// Age limits of the default categories, reached in the competition's year: junior under 18,
// master from 40.
inline constexpr int kJuniorUnder = 18;
inline constexpr int kMasterFrom = 40;

// Junior, Senior and Master for both sexes, by the years of birth that give those ages in
// `competitionYear`.
std::vector<Category> defaultCategories(int competitionYear);

// What is wrong with a list of categories, in Spanish: `errors` stop a save (no name, a name
// twice, an empty or reversed range, a year out of bounds); `overlaps` are allowed (an athlete
// then counts in both) and only said.
struct CategoryCheck {
    std::vector<std::string> errors;
    std::vector<std::string> overlaps;
};
CategoryCheck checkCategories(const std::vector<Category>& categories, int currentYear);

// A year of birth as typed or as a file holds it: empty gives no year; anything other than a
// whole year between kFirstBirthYear and `currentYear` gives a Spanish message in `error`.
std::optional<int> parseBirthYear(const std::string& text, int currentYear, std::string* error);

// Whether an athlete of sex `sex` ("M"/"F") born in `birthYear` belongs to `category`; an athlete
// without a year belongs to none.
bool inCategory(const Category& category, const std::string& sex, std::optional<int> birthYear);

// One athlete of a competition with the best result of each discipline (in the order of
// RankingInput::codes); a discipline without a result is empty.
struct RankedAthlete {
    std::int64_t id = 0;
    std::string name;
    std::string sex;
    std::string team;
    std::optional<int> birthYear;
    std::vector<std::optional<double>> points;
    std::vector<std::string> marks;
};

struct RankingInput {
    std::vector<std::string> codes; // the competition's disciplines
    std::vector<RankedAthlete> athletes;
};

// Whether a rule set scores in points that add up across disciplines (the house rule, AIDA);
// one that ranks by the performance itself (CMAS) would add seconds to metres.
bool givesPoints(const RuleSet& rules);

// Which athletes a ranking takes: a sex ('M', 'F', 0 for all) and a category (none for all ages).
struct AthleteFilter {
    char sex = 0;
    std::optional<Category> category;
    bool accepts(const RankedAthlete& athlete) const;
};

// Equal totals share a place (1, 2, 2, 4); within a place, by participant number.
struct OverallRow {
    int place = 0;
    std::size_t athlete = 0; // index into RankingInput::athletes
    double total = 0;
};
// The sum of each athlete's points (a missing discipline counts 0), best first.
std::vector<OverallRow> overallRanking(const RankingInput& input, const AthleteFilter& filter);

// Per club, the sum of its best `best` athletes' points in discipline `discipline` (an index
// into codes) or overall (no discipline); ties broken by the best single score, then shared.
// Athletes without a team are in no club; a club with fewer athletes counts those it has.
struct ClubMember {
    std::size_t athlete = 0;
    double points = 0;
};
struct ClubRow {
    int place = 0;
    std::string team;
    double total = 0;
    double best = 0; // the best single score counted
    std::vector<ClubMember> counted;
    std::size_t athletes = 0; // how many of the club the ranking took
};
std::vector<ClubRow> clubRanking(const RankingInput& input, const AthleteFilter& filter,
                                 std::optional<std::size_t> discipline, int best);

// The first three places of one discipline for one sex and one category (all ages when none),
// by points, equal points sharing a place; athletes without points have no place.
struct PodiumEntry {
    int place = 0;
    std::size_t athlete = 0;
    double points = 0;
    std::string mark;
};
struct PodiumGroup {
    std::size_t discipline = 0;
    char sex = 'M';
    std::string category; // "" for all ages
    std::vector<PodiumEntry> entries;
};
std::vector<PodiumGroup> podium(const RankingInput& input, const std::optional<Category>& category);

// A ranking as rows of texts, as the sheets, the CSV files and the workbooks show it: the
// column titles, which columns hold numbers, and per row its cells (a club's row is bold, the
// athletes counted for it follow it, indented).
struct RankingTable {
    std::vector<std::string> headers;
    std::vector<bool> numeric;
    struct Row {
        std::vector<std::string> cells;
        bool bold = false;
    };
    std::vector<Row> rows;
};
// Pos., Nombre, Equipo, one column of points per discipline (empty without a result), Total.
RankingTable overallTable(const RankingInput& input, const std::vector<OverallRow>& rows);
// Pos., Club, Puntos, Mejor; under each club the athletes counted with their points.
RankingTable clubTable(const RankingInput& input, const std::vector<ClubRow>& clubs);
// Modalidad, Sexo, Puesto, Nombre, Equipo, Marca, Puntos.
RankingTable podiumTable(const RankingInput& input, const std::vector<PodiumGroup>& groups);

} // namespace pelagor
