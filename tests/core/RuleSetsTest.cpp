// The rule sets: AIDA's points from its worked figures, CMAS's performance after deductions,
// and the house rule giving to the last bit what the program always gave.
#include "core/RuleSets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace pelagor {
namespace {

TEST(RuleSets, AreFoundByTheirStoredNamesOnly) {
    ASSERT_EQ(ruleSets().size(), 3u);
    EXPECT_EQ(houseRuleSet().name, "Pelagor");
    for (const char* name : {"Pelagor", "AIDA", "CMAS"})
        ASSERT_NE(findRuleSet(name), nullptr) << name;
    for (const char* name : {"aida", "", "FEDAS"})
        EXPECT_EQ(findRuleSet(name), nullptr) << name;
}

TEST(RuleSets, ScoreEachFederationsWorkedFigures) {
    struct Case {
        const char* rules;
        Outcome outcome;
        bool timed;
        double realised, announcedDistance, announcedSeconds, penalty, points;
    } cases[] = {
        // AIDA: 0.2 point per second, 0.5 per metre, the shortfall at the same rate.
        {"AIDA", Outcome::OK, true, 360, 0, 360, 0, 72},    // a 6:00 static
        {"AIDA", Outcome::OK, false, 150, 150, 0, 0, 75},   // a 150 m dynamic
        {"AIDA", Outcome::OK, false, 150, 160, 0, 0, 70},   // 150 m announced 160 m
        {"AIDA", Outcome::OK, false, 150.7, 150, 0, 0, 75}, // whole metres, down
        {"AIDA", Outcome::OK, true, 360.9, 0, 300, 0, 72},  // whole seconds, down
        {"AIDA", Outcome::OK, true, 300, 0, 360, 0, 48},    // 5:00 announced 6:00
        {"AIDA", Outcome::OK, false, 150, 150, 0, 5, 70},   // a deduction of 5 points
        {"AIDA", Outcome::OK, false, 10, 160, 0, 0, 0},     // never below 0
        {"AIDA", Outcome::BO, false, 150, 150, 0, 0, 0},
        {"AIDA", Outcome::NP, true, 360, 0, 360, 0, 0},
        // CMAS: the performance itself, less its deductions.
        {"CMAS", Outcome::OK, false, 150, 160, 0, 3, 147},
        {"CMAS", Outcome::OK, true, 360.9, 0, 400, 5, 355},
        {"CMAS", Outcome::OK, false, 150.7, 0, 0, 0, 150.7},
        {"CMAS", Outcome::BO, false, 150, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(rulePoints(*findRuleSet(c.rules), c.outcome, c.timed, c.realised,
                                    c.announcedDistance, c.announcedSeconds, c.penalty),
                         c.points)
            << c.rules << " " << c.realised << " " << c.announcedDistance << " "
            << c.announcedSeconds << " " << c.penalty;
}

TEST(RuleSets, PenaltyCodesDeductTheirFiguresAndSomeDisqualify) {
    struct Case {
        const char* rules;
        std::vector<GivenPenalty> given;
        double penalty;
        const char* disqualifiedBy; // "" when no code disqualifies
    } cases[] = {
        // AIDA: one point per 5 s (or part) early or 10-30 s late, five per turn or pull.
        {"AIDA", {{"START", 2}}, 2, ""},
        {"AIDA", {{"LATESTART", 3}}, 3, ""},
        {"AIDA", {{"TURN", 2}, {"PULL", 1}}, 15, ""},
        {"AIDA", {{"START", 1}, {"DQSP", 1}}, 1, "DQSP"},
        {"AIDA", {{"DQAIRWAY", 0}}, 0, ""},            // given 0 times: not given
        {"AIDA", {{"TURN", -1}, {"TURN", 100}}, 0, ""}, // counts no rule gives
        {"AIDA", {{"DQOTHER", 2}}, 0, ""},              // a once-only code twice
        {"AIDA", {{"DED", 4}, {"turn", 1}}, 0, ""},     // CMAS's code; codes are exact
        // CMAS: deductions in metres or seconds, and disqualifications.
        {"CMAS", {{"DED", 4}}, 4, ""},
        {"CMAS", {{"DED", 2}, {"DQTURN", 1}}, 2, "DQTURN"},
        {"Pelagor", {{"START", 2}}, 0, ""}, // the house rule has no codes
    };
    for (const auto& c : cases) {
        const RuleSet& rules = *findRuleSet(c.rules);
        SCOPED_TRACE(std::string(c.rules) + " " + penaltiesText(c.given));
        EXPECT_DOUBLE_EQ(penaltyOf(rules, c.given), c.penalty);
        const PenaltyCode* dq = disqualifyingCode(rules, c.given);
        EXPECT_EQ(dq ? dq->code : "", c.disqualifiedBy);
    }
    // A disqualified result scores 0 and shows a red card, whatever it realised.
    EXPECT_EQ(rulePoints(*findRuleSet("AIDA"), Outcome::OK, false, 150, 150, 0, 0, true), 0);
    EXPECT_EQ(resultCard(true, Outcome::OK, 0, true), Card::Red);
    EXPECT_EQ(penaltiesText({{"START", 2}, {"TURN", 1}, {"PULL", 0}}),
              "START\u00d72 TURN");
    // Every code of every rule set is found by its name, once.
    for (const RuleSet& r : ruleSets())
        for (const PenaltyCode& code : r.penalties)
            EXPECT_EQ(findPenaltyCode(r, code.code), &code) << r.name << " " << code.code;
}

TEST(RuleSets, EachResultShowsItsCard) {
    EXPECT_EQ(cardText(resultCard(false, Outcome::BO, 0)), ""); // nothing entered yet
    EXPECT_EQ(cardText(resultCard(true, Outcome::OK, 0)), "Blanca");
    EXPECT_EQ(cardText(resultCard(true, Outcome::OK, 3)), "Amarilla");
    EXPECT_EQ(cardText(resultCard(true, Outcome::OK, -3)), "Amarilla");
    EXPECT_EQ(cardText(resultCard(true, Outcome::BO, 0)), "Roja");
    EXPECT_EQ(cardText(resultCard(true, Outcome::NP, 0)), "Roja");
}

TEST(RuleSets, TheHouseRuleGivesExactlyWhatTheProgramAlwaysGave) {
    std::mt19937 random(20261212);
    std::uniform_real_distribution<double> value(-20, 400);
    const Outcome outcomes[] = {Outcome::OK, Outcome::OK, Outcome::BO, Outcome::NP};
    for (int i = 0; i < 5000; ++i) {
        const Outcome o = outcomes[i % 4];
        const bool timed = i % 3 == 0;
        const double u = value(random), ma = value(random), t = value(random),
                     p = value(random) / 10;
        const double expected = resultPoints(o, u, ma, p);
        const double got = rulePoints(houseRuleSet(), o, timed, u, ma, t, p);
        // Bit for bit, not merely close.
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << u << " " << ma << " " << p;
    }
}

} // namespace
} // namespace pelagor
