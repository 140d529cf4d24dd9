// The calls of the announcer's screen.
#include "core/CallSchedule.h"

#include "core/IniFile.h"
#include "core/NumberFormat.h"

#include <algorithm>

namespace pelagor {

namespace {

// The start window closes this long after the top.
constexpr TimeMs kStartWindow = 30 * kMsPerSecond;

// Only an ASCII lowercase first letter is raised, by subtracting 32; a text that starts with a
// multibyte letter such as "á" is left as it is, because its first byte lies outside 'a'..'z'.
std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
    return text;
}

// What is said at `seconds` before the top (negative: after it).
std::string callText(int seconds) {
    if (seconds == 0) return "top";
    // After the top, the close of the start window at 30 seconds has its own words, and any other
    // second is "más" plus the count, so -20 gives "más veinte".
    if (seconds < 0) {
        if (seconds == -30) return "fin de la ventana de salida";
        return "más " + spanishNumber(-seconds);
    }
    // Below ten seconds only the bare number is said, so 5 gives "cinco".
    if (seconds < 10) return spanishNumber(seconds);
    // Other counts are split into minutes and remaining seconds: 90 gives 1 and 30, so "un minuto
    // y treinta segundos"; 180 gives "tres minutos"; 20 gives "veinte segundos".
    const int minutes = seconds / 60, rest = seconds % 60;
    std::string text;
    if (minutes > 0) text = minutes == 1 ? "un minuto" : spanishNumber(minutes) + " minutos";
    if (rest > 0)
        text += (text.empty() ? "" : " y ") + spanishNumber(rest) + " segundos";
    return text;
}

// "Calle uno, Ana Pérez; calle dos, Bea Gil", leaving out the athletes not starting.
std::string lanesText(const CallGroup& group) {
    // These pointers point into group.athletes and stay valid only while the group is unchanged.
    // The stable sort keeps list order among athletes that share a lane.
    std::vector<const CallAthlete*> starting;
    for (const CallAthlete& a : group.athletes)
        if (!a.notStarting) starting.push_back(&a);
    std::stable_sort(starting.begin(), starting.end(),
                     [](const CallAthlete* x, const CallAthlete* y) { return x->lane < y->lane; });
    std::string text;
    for (const CallAthlete* a : starting)
        text += (text.empty() ? "" : "; ") + std::string("calle ") + spanishNumber(a->lane) + ", " +
                a->name;
    return text;
}

// A pause never counts as starting, even when it holds athletes.
bool anyStarting(const CallGroup& group) {
    return !group.pause && std::any_of(group.athletes.begin(), group.athletes.end(),
                                       [](const CallAthlete& a) { return !a.notStarting; });
}

// When named, the lanes come first: "calle uno, Ana Pérez, tres minutos", which is then
// capitalised. `first` records that the call named the athletes.
Call makeCall(const std::vector<CallGroup>& groups, std::size_t index, int seconds, TimeMs at,
              bool named) {
    Call call;
    call.at = at;
    call.group = index;
    call.secondsToTop = seconds;
    call.first = named;
    const std::string said = callText(seconds);
    call.text = capitalised(named ? lanesText(groups[index]) + ", " + said : said);
    return call;
}

} // namespace

std::string_view callProfileName(CallProfile profile) {
    switch (profile) {
    case CallProfile::Fedas:
        return "FEDAS";
    case CallProfile::Aida:
        return "AIDA";
    case CallProfile::Silencio:
        return "Silencio";
    }
    // This is reached only for a value outside the enum's three members.
    return "";
}

// The name must match exactly what callProfileName gives, letter case included; any other text
// gives nullopt.
std::optional<CallProfile> callProfileByName(std::string_view name) {
    for (CallProfile p : {CallProfile::Fedas, CallProfile::Aida, CallProfile::Silencio})
        if (callProfileName(p) == name) return p;
    return std::nullopt;
}

const std::vector<int>& callOffsets(CallProfile profile) {
    // The Spanish federation's calls: three minutes down to the last five seconds one by one,
    // the top, and the start window's seconds after it up to its end at 30.
    static const std::vector<int> fedas{180, 120, 90, 60, 30, 20, 10, 5, 4, 3,
                                        2,   1,   0,  -10, -20, -25, -30};
    // Shorter, as AIDA judges call: two minutes, one, thirty and the last ten seconds.
    static const std::vector<int> aida{120, 60, 30, 10, 5, 4, 3, 2, 1, 0, -30};
    // Silencio gets this empty list, which callsBetween takes as no calls. Each list is static, so
    // the returned reference stays valid.
    static const std::vector<int> none;
    switch (profile) {
    case CallProfile::Fedas:
        return fedas;
    case CallProfile::Aida:
        return aida;
    case CallProfile::Silencio:
        break;
    }
    return none;
}

TimeMs effectiveTop(const CallGroup& group, const CallAdjustments& adjustments) {
    // The delay moves only tops at or after delayFrom. With the default INT64_MIN, every top
    // moves.
    return group.top >= adjustments.delayFrom ? group.top + adjustments.delay : group.top;
}

// The offset is added, so a positive offset means the official clock reads later than the laptop.
TimeMs officialNow(TimeMs laptopNow, const CallAdjustments& adjustments) {
    return laptopNow + adjustments.offset;
}

std::vector<Call> callsBetween(const std::vector<CallGroup>& groups, CallProfile profile,
                               const CallAdjustments& adjustments, TimeMs from, TimeMs to) {
    std::vector<Call> calls;
    // An empty or reversed span gives no calls.
    if (to <= from) return calls;
    const std::vector<int>& offsets = callOffsets(profile);
    if (offsets.empty()) return calls;
    // The offsets run from the earliest call to the latest. For FEDAS these are 180 s before and
    // 30 s after, so a group with its top at T has calls from T-180 s to T+30 s.
    const TimeMs earliest = offsets.front() * kMsPerSecond, latest = offsets.back() * kMsPerSecond;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!anyStarting(groups[g])) continue;
        const TimeMs top = effectiveTop(groups[g], adjustments);
        // Only the groups whose calls can fall in the span.
        if (top - earliest > to || top - latest <= from) continue;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const TimeMs at = top - offsets[i] * kMsPerSecond;
            // The span is open at from and closed at to, so a call exactly at from belongs to the
            // previous span. Only offset index 0 is built as the naming call.
            if (at > from && at <= to) calls.push_back(makeCall(groups, g, offsets[i], at, i == 0));
        }
    }
    // A stable sort keeps group order among calls at the same instant, such as two groups that
    // share a top.
    std::stable_sort(calls.begin(), calls.end(),
                     [](const Call& a, const Call& b) { return a.at < b.at; });
    return calls;
}

// mLast starts at the opening time, so calls due earlier are never made. mNamed holds one flag per
// group, all unset.
CallClock::CallClock(std::vector<CallGroup> groups, CallProfile profile,
                     CallAdjustments adjustments, TimeMs laptopNow)
    : mGroups(std::move(groups)), mProfile(profile), mAdjustments(adjustments),
      mLast(officialNow(laptopNow, adjustments)), mNamed(mGroups.size(), false) {}

std::vector<Call> CallClock::poll(TimeMs laptopNow) {
    const TimeMs now = officialNow(laptopNow, mAdjustments);
    // An equal reading also returns nothing, because the span (mLast, now] is empty.
    if (now <= mLast) {
        // A clock set back: nothing is called again until it passes the last call made.
        return {};
    }
    std::vector<Call> calls;
    if (!mPaused) {
        // A call more than kStaleCall late is not made.
        const TimeMs from = std::max(mLast, now - kStaleCall);
        calls = callsBetween(mGroups, mProfile, mAdjustments, from, now);
        for (Call& call : calls) {
            // The first call made for a group names its athletes, whichever call it is.
            if (!mNamed[call.group] && !call.first)
                call = makeCall(mGroups, call.group, call.secondsToTop, call.at, true);
            mNamed[call.group] = true;
        }
    }
    // mLast moves on even while paused, so calls that fall during the pause are dropped rather
    // than made on resume.
    mLast = now;
    return calls;
}

void CallClock::setAdjustments(const CallAdjustments& adjustments, TimeMs laptopNow) {
    mAdjustments = adjustments;
    // Calls already due under the old figures are not made again under the new ones.
    mLast = std::max(mLast, officialNow(laptopNow, adjustments));
}

void CallClock::setPaused(bool paused, TimeMs laptopNow) {
    mPaused = paused;
    // On resume, this skips the time since the last poll under the current offset.
    if (!paused) mLast = std::max(mLast, officialNow(laptopNow, mAdjustments));
}

// A group index out of range is ignored. Every athlete with that lane is marked. The change shows
// on the next poll through anyStarting and lanesText.
void CallClock::setNotStarting(std::size_t group, int lane, bool notStarting) {
    if (group >= mGroups.size()) return;
    for (CallAthlete& a : mGroups[group].athletes)
        if (a.lane == lane) a.notStarting = notStarting;
}

// Pauses are skipped. A group whose top is at T stays current until the official time reaches T
// plus 30 s.
std::size_t CallClock::currentGroup(TimeMs officialTime) const {
    for (std::size_t g = 0; g < mGroups.size(); ++g)
        if (!mGroups[g].pause && effectiveTop(mGroups[g], mAdjustments) + kStartWindow > officialTime)
            return g;
    return mGroups.size();
}

std::vector<TimeMs> absoluteTops(TimeMs midnight, const std::vector<TimeMs>& timesOfDay) {
    std::vector<TimeMs> tops;
    tops.reserve(timesOfDay.size());
    TimeMs day = midnight;
    TimeMs previous = -1;
    for (TimeMs t : timesOfDay) {
        // Each time is first folded into [0, kMsPerDay), so a negative value wraps onto the day.
        const TimeMs ofDay = ((t % kMsPerDay) + kMsPerDay) % kMsPerDay;
        // For example, 23:30 then 00:15: 00:15 plus 12 h is 12:15, which is below 23:30, so 00:15
        // goes on the next day. 11:00 then 10:00 stays on the same day, because 22:00 is not below
        // 11:00. Each wrap adds another day.
        if (previous >= 0 && ofDay + 12 * kMsPerHour < previous) day += kMsPerDay;
        previous = ofDay;
        tops.push_back(day + ofDay);
    }
    return tops;
}

std::string spanishNumber(int n) {
    static const char* const units[] = {"cero",       "uno",        "dos",         "tres",
                                        "cuatro",     "cinco",      "seis",        "siete",
                                        "ocho",       "nueve",      "diez",        "once",
                                        "doce",       "trece",      "catorce",     "quince",
                                        "dieciséis",  "diecisiete", "dieciocho",   "diecinueve",
                                        "veinte",     "veintiuno",  "veintidós",   "veintitrés",
                                        "veinticuatro", "veinticinco", "veintiséis", "veintisiete",
                                        "veintiocho", "veintinueve"};
    static const char* const tens[] = {"", "", "", "treinta", "cuarenta", "cincuenta",
                                       "sesenta", "setenta", "ochenta", "noventa"};
    // Outside 0..99 the digits are returned instead of words.
    if (n < 0 || n > 99) return std::to_string(n);
    // Every number under 30 is a single word, hence the 30-entry table.
    if (n < 30) return units[n];
    const int ten = n / 10, unit = n % 10;
    // From 30 on, the tens and the unit are joined with "y": 45 gives "cuarenta y cinco", and 40
    // gives "cuarenta".
    return unit == 0 ? tens[ten] : std::string(tens[ten]) + " y " + units[unit];
}

int loadCallDelay(const IniFile& ini, std::string_view section) {
    const std::optional<std::int64_t> minutes =
        parseInteger(ini.readString(section, kCallDelayKey, "0"));
    // A missing key reads as "0". A value that does not parse, or lies outside ±600 minutes, also
    // gives 0.
    return minutes && *minutes >= -600 && *minutes <= 600 ? static_cast<int>(*minutes) : 0;
}

void saveCallDelay(IniFile& ini, std::string_view section, int minutes) {
    // The value is written as decimal text; range is checked only when loadCallDelay reads it
    // back.
    ini.writeString(section, kCallDelayKey, std::to_string(minutes));
}

} // namespace pelagor
