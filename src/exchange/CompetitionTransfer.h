// One competition carried to another laptop: every row the data file holds for it (in every
// table with a competition id, and the catalogue names of its disciplines) and its sections of
// StartList.ini, written to one file (an SQLite database of its own, ".pelagor") and read into
// another data folder.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace pelagor::db {
class Connection;
}

namespace pelagor::exchange {

inline constexpr const char* kCompetitionFileSuffix = ".pelagor";

// Writes competition `id` of the data file `databaseFile` (read on a connection of its own:
// what is committed) with the sections of `iniPath` that belong to it, to `path` (written under
// a temporary name, then renamed over it). Throws with a Spanish message naming the file.
void exportCompetition(const std::string& databaseFile, std::int64_t id, const std::string& iniPath,
                       const std::string& path);

// A proposed file name for the competition: "Open de invierno 2026-12-13.pelagor", without the
// characters a file name may not hold.
std::string competitionFileName(const std::string& name, const std::string& date);

struct CompetitionFileInfo {
    std::string name, date, place;
    std::int64_t participants = 0;
    // The competition of the data file with the same name and date, if there is one.
    std::optional<std::int64_t> existingId;
};

// Reads and checks a competition file; a file that is not one (or made by a newer Pelagor)
// throws with a Spanish message. `existingId` is looked up in `live`.
CompetitionFileInfo inspectCompetitionFile(db::Connection& live, const std::string& path);

// The competition is already in the data file and the user chose not to replace it.
class CompetitionExists : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ExistingCompetition { Refuse, Replace };

// Reads the competition of `path` into `live` in one transaction (all or nothing) and its
// StartList.ini sections into `iniPath`. A new competition gets a new id; one with the same name
// and date is refused (CompetitionExists) or, with Replace, its rows and sections are replaced
// and it keeps its id. Returns the competition's id in `live`.
std::int64_t importCompetition(db::Connection& live, const std::string& iniPath,
                               const std::string& path, ExistingCompetition existing);

} // namespace pelagor::exchange
