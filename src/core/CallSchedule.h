// The calls of the announcer's screen: which call is made, when and for whom, for the start
// groups of a discipline under a call profile, after the clock offset and the delay of the day.
// Plain computation over times in milliseconds, driven by whatever clock the caller reads.
#pragma once

#include "core/TimeValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelagor {

// The calls a profile makes: the Spanish federation's, a shorter AIDA-style one, or none.
enum class CallProfile { Fedas, Aida, Silencio };
// "FEDAS", "AIDA", "Silencio".
std::string_view callProfileName(CallProfile profile);
std::optional<CallProfile> callProfileByName(std::string_view name);
// The seconds before the official top at which the profile calls (negative: after it), latest
// last.
const std::vector<int>& callOffsets(CallProfile profile);

struct CallAthlete {
    int lane = 0; // the position within the group, from 1
    std::string name;
    bool notStarting = false; // marked by the organiser: crossed out and never called
    std::int64_t idPart = 0;  // the participant number, 0 when unknown
};

// A start group, or a pause of the start list (no calls).
struct CallGroup {
    int order = 0;  // the group's order number; 0 for a pause
    TimeMs top = 0; // the official top, absolute (see absoluteTops), before offset and delay
    std::vector<CallAthlete> athletes;
    bool pause = false;
};

// The day as it runs: the official clock is `offset` ahead of the laptop's (negative: behind),
// and every top from `delayFrom` on (absolute) comes `delay` later.
struct CallAdjustments {
    TimeMs offset = 0;
    TimeMs delay = 0;
    TimeMs delayFrom = INT64_MIN;
};

// The official top of a group after the delay.
TimeMs effectiveTop(const CallGroup& group, const CallAdjustments& adjustments);
// The official clock's time for a reading of the laptop's clock.
TimeMs officialNow(TimeMs laptopNow, const CallAdjustments& adjustments);

struct Call {
    TimeMs at = 0;        // on the official clock
    std::size_t group = 0; // index into the groups
    int secondsToTop = 0; // before the top; negative after it
    std::string text;     // what is said, in Spanish
    bool first = false;   // the group's first call: it names the lanes and athletes
};

// Every call the profile makes for the groups whose time on the official clock lies in
// (from, to], in time order. A pause, and a group whose athletes are all marked as not
// starting, get no calls. The first call of each group names its lanes and athletes in lane
// order ("Calle uno, Ana Pérez; calle dos, Bea Gil. Tres minutos.").
std::vector<Call> callsBetween(const std::vector<CallGroup>& groups, CallProfile profile,
                               const CallAdjustments& adjustments, TimeMs from, TimeMs to);

// Follows the laptop's clock from the moment the screen opens: each reading gives the calls
// that fell due since the previous one. A call whose time had passed when the screen opened is
// never made, nor one more than `kStaleCall` late (the laptop slept, the clock jumped): no
// burst of old calls. A clock set back makes no call twice. While paused, no call is made and
// none is kept for later.
class CallClock {
public:
    static constexpr TimeMs kStaleCall = 2 * kMsPerSecond;

    CallClock(std::vector<CallGroup> groups, CallProfile profile, CallAdjustments adjustments,
              TimeMs laptopNow);
    // The calls due at this reading of the laptop's clock.
    std::vector<Call> poll(TimeMs laptopNow);
    void setProfile(CallProfile profile) { mProfile = profile; }
    // A new offset or delay applies from this reading on; calls already made are not repeated.
    void setAdjustments(const CallAdjustments& adjustments, TimeMs laptopNow);
    void setPaused(bool paused, TimeMs laptopNow);
    void setNotStarting(std::size_t group, int lane, bool notStarting);
    bool paused() const { return mPaused; }
    const std::vector<CallGroup>& groups() const { return mGroups; }
    const CallAdjustments& adjustments() const { return mAdjustments; }
    CallProfile profile() const { return mProfile; }
    // The index of the group starting now or next (the first whose top plus the start window
    // has not passed) at this official time, or groups().size() when the day is over.
    std::size_t currentGroup(TimeMs officialTime) const;

private:
    std::vector<CallGroup> mGroups;
    CallProfile mProfile;
    CallAdjustments mAdjustments;
    TimeMs mLast; // official time up to which calls were made
    std::vector<bool> mNamed; // the group's athletes have been named
    bool mPaused = false;
};

// The tops of a start list's rows, given as times of day in start order, as absolute times on
// the day that begins at `midnight`: a time earlier than the one before it by more than twelve
// hours is on the next day (a competition that runs past midnight).
std::vector<TimeMs> absoluteTops(TimeMs midnight, const std::vector<TimeMs>& timesOfDay);

class IniFile;
// The delay of a discipline's tops in whole minutes, kept in its section of StartList.ini under
// the key "RetrasoMinutos" beside the timing keys (a file without it: no delay). A value that
// is not a whole number of minutes between -600 and 600 reads as 0.
inline constexpr const char* kCallDelayKey = "RetrasoMinutos";
int loadCallDelay(const IniFile& ini, std::string_view section);
void saveCallDelay(IniFile& ini, std::string_view section, int minutes);

// A number as it is said in Spanish, from 0 to 99 ("uno", "veinticinco").
std::string spanishNumber(int n);

} // namespace pelagor
