// The rule sets a competition is scored by: the house rule ("Pelagor"), AIDA and CMAS, each a
// table of plain data (how a realised performance becomes points, the deduction for falling
// short of the announcement, the penalty codes) read by one scoring function. A federation's
// change touches its table in RuleSets.cpp alone.
#pragma once

#include "core/Discipline.h"

#include <string>
#include <string_view>
#include <vector>

namespace pelagor {

// What a penalty code deducts, in the unit of the rule set's score.
struct PenaltyCode {
    std::string code; // as judges write it ("START", "TURN")
    std::string text; // Spanish description
    double deduction = 0;
    bool perOccurrence = false; // counted (each missed turn) or once
    bool disqualifies = false;  // a red card
    // The most times the code can be given to one result.
    int maxCount() const;
};

// The most times a counted code can be given to one result: more than any performance allows.
inline constexpr int kMaxPenaltyCount = 99;

// A code given to one result, as judges give it and as the file keeps it.
struct GivenPenalty {
    std::string code;
    long long count = 0;
    bool operator==(const GivenPenalty&) const = default;
};

struct RuleSet {
    std::string name; // "Pelagor", "AIDA", "CMAS"
    // The score of a performance: points per unit (1 for the house rule and for CMAS, which
    // rank by the performance itself), after rounding the realised value down to a multiple
    // of `step` (0: no rounding).
    double pointsPerSecond = 1;
    double pointsPerMetre = 1;
    double timeStep = 0;
    double distanceStep = 0;
    // Falling short of the announcement deducts the shortfall times this factor, in points
    // per unit (0: no deduction). A timed discipline is measured against its announced time
    // when `timedAgainstTime`, else against the announced distance like any other.
    double shortfallPerUnit = 0;
    bool timedAgainstTime = false;
    // The score never falls below 0.
    bool floorAtZero = false;
    std::vector<PenaltyCode> penalties;
    // The unit the codes deduct, in Spanish ("puntos", "metros o segundos").
    std::string penaltyUnit;
    // How equal scores are ranked, in Spanish, for the README and the page.
    std::string tieRule;
};

// Every rule set the program knows, the house rule first.
const std::vector<RuleSet>& ruleSets();
// The rule set named so (exactly, as stored), or nullptr.
const RuleSet* findRuleSet(std::string_view name);
// The house rule set, the default of every competition.
const RuleSet& houseRuleSet();

// The code of `rules` written so (exactly), or nullptr.
const PenaltyCode* findPenaltyCode(const RuleSet& rules, std::string_view code);
// True when the code is the rule set's and the count is one it can be given.
bool isValidPenalty(const RuleSet& rules, const GivenPenalty& given);
// The deduction of the codes given: the sum of each valid code's deduction (times its count
// when counted). Codes the rule set does not know, and counts it cannot give, deduct nothing.
double penaltyOf(const RuleSet& rules, const std::vector<GivenPenalty>& given);
// The first valid code given that disqualifies, or nullptr.
const PenaltyCode* disqualifyingCode(const RuleSet& rules, const std::vector<GivenPenalty>& given);
// The codes as the results grid shows them: "START×2 TURN DQSP", counts of 0 left out.
std::string penaltiesText(const std::vector<GivenPenalty>& given);

// The score of a result under `rules`: `realised` is metres for a distance discipline and
// seconds for a timed one; the announcement is the row's announced distance and its announced
// time in seconds; `penalty` is the stored deduction (its sign is ignored). Anything but an OK
// scores 0, and so does nothing realised, and a result disqualified by a code.
double rulePoints(const RuleSet& rules, Outcome outcome, bool timed, double realised,
                  double announcedDistance, double announcedSeconds, double penalty,
                  bool disqualified = false);

// The card a result shows: none before an outcome is entered; white an OK without deduction,
// yellow an OK with one, red a blackout, a did-not-perform or a disqualification by a code.
enum class Card { None, White, Yellow, Red };
Card resultCard(bool outcomeEntered, Outcome outcome, double penalty, bool disqualified = false);
// "", "Blanca", "Amarilla", "Roja".
std::string_view cardText(Card card);

} // namespace pelagor
