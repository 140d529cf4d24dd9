// What the live pages show of the competition, as plain values: built on the GUI thread from
// the file after each save, then only read (by the server's thread) through a SnapshotStore.
#pragma once

#include "core/TimeValue.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelagor {

class TDM;

namespace live {

struct StartRow {
    bool pause = false;
    std::string order, name, announced, warmUp, call, top;
    TimeMs topMs = 0; // the official top to the millisecond, for the countdown
};

struct ResultRow {
    std::int64_t part = 0;
    std::string name, sex, team;
    std::string announced, realised, penalty, points, card, codes, remarks;
};

struct RankedRow {
    int position = 0;
    std::string name, sex, team, mark, points;
};

struct DisciplineView {
    std::string code, name;
    bool timed = false;
    std::vector<StartRow> startList;
    std::string startListProblem;   // why the start list cannot be computed, else empty
    std::vector<ResultRow> results; // the results entered so far, as the results page orders them
    std::vector<RankedRow> classification;
};

// A ranking across the disciplines (overall, by sex, the clubs, the podium) as the sheets show
// it: titles, and rows of texts.
struct RankingView {
    std::string title;
    std::vector<std::string> headers;
    std::vector<bool> numeric;
    struct Row {
        std::vector<std::string> cells;
        bool bold = false; // a club's own row; the athletes counted follow it
    };
    std::vector<Row> rows;
};

struct Snapshot {
    std::uint64_t version = 0; // grows with every snapshot published
    bool hasCompetition = false;
    std::string competition, place, date;
    std::vector<DisciplineView> disciplines;
    std::vector<RankingView> rankings;
    std::string rankingsNote; // why there are none (a rule set that gives no points), else empty
};

// Reads the current competition of `dm` from the file: its disciplines with their start lists
// (as StartList.ini times them), the results entered so far with their cards, and the
// classification of each discipline, and, under a rule set that scores in points, the overall
// ranking (all, women, men), the clubs' (best three) and the podium. GUI thread only: it shares the
// data module's connection.
Snapshot buildSnapshot(TDM& dm);

// Hands the latest snapshot from the GUI thread to the server's thread.
class SnapshotStore {
public:
    SnapshotStore();
    // Publishes `snapshot` with the next version number.
    void publish(Snapshot snapshot);
    std::shared_ptr<const Snapshot> current() const;
    std::uint64_t version() const;

private:
    mutable std::mutex mMutex;
    std::shared_ptr<const Snapshot> mCurrent;
    std::uint64_t mNextVersion = 1;
};

} // namespace live
} // namespace pelagor
