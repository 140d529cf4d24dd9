// The calls of the announcer's screen over an injected clock: each profile's calls at their
// exact times, several lanes, a pause, the offset and the delay, an athlete not starting, a
// top already past when the screen opens, a sleeping laptop, a clock set back, midnight.
#include "core/CallSchedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelagor {
namespace {

constexpr TimeMs kDay = 20000 * kMsPerDay; // some day's midnight, absolute
TimeMs at(int h, int m, int s = 0, int ms = 0) {
    return kDay + makeTime(h, m, s, ms);
}

CallGroup group(int order, TimeMs top, std::vector<std::string> names) {
    CallGroup g;
    g.order = order;
    g.top = top;
    int lane = 1;
    for (auto& n : names)
        g.athletes.push_back({lane++, std::move(n), false});
    return g;
}
CallGroup pause(TimeMs top) {
    CallGroup g;
    g.top = top;
    g.pause = true;
    return g;
}

// "mm:ss.mmm text" of each call, relative to `origin`.
std::vector<std::string> shown(const std::vector<Call>& calls, TimeMs origin) {
    std::vector<std::string> out;
    for (const Call& c : calls) {
        const TimeMs d = c.at - origin;
        const TimeMs a = d < 0 ? -d : d;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%02lld:%02lld ", d < 0 ? "-" : "+",
                      static_cast<long long>(a / kMsPerMinute),
                      static_cast<long long>(a / kMsPerSecond % 60));
        out.push_back(buf + c.text);
    }
    return out;
}

TEST(CallSchedule, EachProfileCallsAtItsExactTimes) {
    const std::vector<CallGroup> groups{group(1, at(10, 0), {"Ana Pérez", "Bea Gil"})};
    const auto fedas = callsBetween(groups, CallProfile::Fedas, {}, at(9, 0), at(11, 0));
    EXPECT_EQ(shown(fedas, at(10, 0)),
              (std::vector<std::string>{
                  "-03:00 Calle uno, Ana Pérez; calle dos, Bea Gil, tres minutos",
                  "-02:00 Dos minutos", "-01:30 Un minuto y treinta segundos", "-01:00 Un minuto",
                  "-00:30 Treinta segundos", "-00:20 Veinte segundos", "-00:10 Diez segundos",
                  "-00:05 Cinco", "-00:04 Cuatro", "-00:03 Tres", "-00:02 Dos", "-00:01 Uno",
                  "+00:00 Top", "+00:10 Más diez", "+00:20 Más veinte", "+00:25 Más veinticinco",
                  "+00:30 Fin de la ventana de salida"}));
    const auto aida = callsBetween(groups, CallProfile::Aida, {}, at(9, 0), at(11, 0));
    EXPECT_EQ(aida.size(), callOffsets(CallProfile::Aida).size());
    EXPECT_EQ(aida.front().at, at(9, 58));
    EXPECT_TRUE(aida.front().first);
    EXPECT_TRUE(callsBetween(groups, CallProfile::Silencio, {}, at(9, 0), at(11, 0)).empty());
    for (CallProfile p : {CallProfile::Fedas, CallProfile::Aida, CallProfile::Silencio})
        EXPECT_EQ(callProfileByName(callProfileName(p)), p);
    // The span is (from, to]: a call exactly at `from` was made by the reading before.
    EXPECT_EQ(callsBetween(groups, CallProfile::Fedas, {}, at(9, 57), at(9, 58)).size(), 1u);
    EXPECT_EQ(callsBetween(groups, CallProfile::Fedas, {}, at(9, 58), at(9, 58, 29)).size(), 0u);
}

TEST(CallSchedule, GroupsPausesOffsetDelayAndNonStarters) {
    std::vector<CallGroup> groups{group(1, at(10, 0), {"Ana"}), pause(at(10, 3)),
                                  group(2, at(10, 20), {"Bea", "Carla"}),
                                  group(3, at(10, 23), {"Dani"})};
    groups[3].athletes[0].notStarting = true; // nobody left to call in group 3
    groups[2].athletes[0].notStarting = true; // Bea is not starting: Carla alone, lane two
    CallAdjustments day;
    day.offset = 7 * kMsPerSecond;  // the pool's clock is 7 s ahead of the laptop's
    day.delay = 5 * kMsPerMinute;   // running five minutes late from group 2 on
    day.delayFrom = at(10, 10);
    EXPECT_EQ(effectiveTop(groups[0], day), at(10, 0));
    EXPECT_EQ(effectiveTop(groups[2], day), at(10, 25));
    EXPECT_EQ(officialNow(at(9, 59, 53), day), at(10, 0));
    const auto calls = callsBetween(groups, CallProfile::Fedas, day, at(10, 1), at(11, 0));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().at, at(10, 22));
    EXPECT_EQ(calls.front().group, 2u);
    EXPECT_EQ(calls.front().text, "Calle dos, Carla, tres minutos");
    for (const Call& c : calls)
        EXPECT_EQ(c.group, 2u) << c.text; // not the pause, not group 3
}

TEST(CallSchedule, TheClockMakesEachCallOnceAndNoStaleOnes) {
    const std::vector<CallGroup> groups{group(1, at(10, 0), {"Ana"}),
                                        group(2, at(10, 5), {"Bea"})};
    // Opened 2:30 before the first top: the 3:00 call is past and not made; the first call
    // made names the athlete.
    CallClock clock(groups, CallProfile::Fedas, {}, at(9, 57, 30));
    std::vector<Call> made;
    auto run = [&](TimeMs from, TimeMs to, TimeMs step) {
        for (TimeMs t = from; t <= to; t += step)
            for (Call& c : clock.poll(t))
                made.push_back(std::move(c));
    };
    run(at(9, 57, 30), at(9, 58, 0, 500), 250);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].text, "Calle uno, Ana, dos minutos");
    EXPECT_EQ(made[0].at, at(9, 58));

    // The laptop sleeps for two minutes: the calls it slept through are not made on waking.
    made.clear();
    run(at(10, 0, 45), at(10, 0, 45), 250);
    EXPECT_TRUE(made.empty());
    // A clock set back makes nothing twice.
    run(at(9, 59), at(10, 0, 45), 250);
    EXPECT_TRUE(made.empty());

    // Paused through group 2's three-minute call, resumed after it: not made later.
    clock.setPaused(true, at(10, 1, 59));
    run(at(10, 1, 59), at(10, 2, 10), 250);
    EXPECT_TRUE(made.empty());
    clock.setPaused(false, at(10, 2, 10));
    run(at(10, 2, 10), at(10, 3, 0, 100), 250);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].text, "Calle uno, Bea, dos minutos"); // named: her first call made

    // A delay entered now moves the calls still to come, none made twice.
    made.clear();
    CallAdjustments late;
    late.delay = kMsPerMinute;
    clock.setAdjustments(late, at(10, 3, 0, 100));
    run(at(10, 3, 0, 100), at(10, 4, 0, 100), 250);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].at, at(10, 4)); // two minutes before 10:06
    EXPECT_EQ(clock.currentGroup(at(10, 4)), 1u);
    EXPECT_EQ(clock.currentGroup(at(10, 6, 31)), 2u); // the day is over
}

TEST(CallSchedule, ACompetitionRunsPastMidnight) {
    const auto tops = absoluteTops(kDay, {makeTime(23, 58), makeTime(23, 59), makeTime(0, 2)});
    EXPECT_EQ(tops, (std::vector<TimeMs>{at(23, 58), at(23, 59), at(23, 59) + 3 * kMsPerMinute}));
    const std::vector<CallGroup> groups{group(1, tops[2], {"Ana"})};
    const auto calls =
        callsBetween(groups, CallProfile::Fedas, {}, at(23, 58, 59), at(23, 59, 1));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Calle uno, Ana, tres minutos");
}

TEST(CallSchedule, NumbersAreSaidInSpanish) {
    const struct {
        int n;
        const char* said;
    } cases[] = {{1, "uno"},         {16, "dieciséis"},   {21, "veintiuno"}, {25, "veinticinco"},
                 {30, "treinta"},    {31, "treinta y uno"}, {99, "noventa y nueve"}};
    for (const auto& c : cases)
        EXPECT_EQ(spanishNumber(c.n), c.said);
}

} // namespace
} // namespace pelagor
