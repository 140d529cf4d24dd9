// An INI file (`StartList.ini`): sections of key=value lines, read whole and written whole.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelagor {

// The text of an INI file, kept line by line so that a save changes only what was written:
// unknown sections and keys, comment lines (";") and blank lines stay as they are, in their
// order. Section and key names are matched without regard to ASCII letter case; where a name
// occurs twice, the first occurrence is the one read and written.
//
// Reading accepts UTF-8 with or without a byte-order mark and LF or CR LF line ends; names and
// values are read without the blanks around them. Saving writes the lines as the Windows INI
// routines do: CR LF after every line, "key=value" without blanks, a new key after the last
// non-blank line of its section, a new section at the end of the file after one blank line.
// A byte-order mark is written back only when the loaded file had one.
class IniFile {
public:
    // Loads the file at `path`; a missing file gives an empty one, created by the first save.
    // A file that exists but cannot be read raises a FileError naming it.
    explicit IniFile(std::string path);

    const std::string& path() const { return mPath; }

    bool hasSection(std::string_view section) const;
    bool hasKey(std::string_view section, std::string_view key) const;
    // The value of the key, or `defaultValue` when the section or the key is missing.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // Replaces the key's value in place, or adds the key at the end of its section, or adds the
    // section at the end of the file. Only the copy in memory changes until `save`. Names and
    // values holding a line break, and keys holding '=' or starting with '[' or ';', would not
    // read back and are refused with std::invalid_argument.
    void writeString(std::string_view section, std::string_view key, std::string_view value);

    // The sections' names, in file order (a name that occurs twice, once).
    std::vector<std::string> sectionNames() const;
    // The keys of `section` with their values, in file order (a key that occurs twice, once).
    std::vector<std::pair<std::string, std::string>> keyValues(std::string_view section) const;
    // Removes the section (every occurrence), its header and its lines, with the blank line
    // that set it apart; only the copy in memory changes until `save`.
    void removeSection(std::string_view section);

    // Writes the whole file through a temporary file renamed over it; on failure a FileError
    // names the file and the earlier file is left whole.
    void save() const;
    // The bytes `save` writes.
    std::string text() const;

private:
    struct Line {
        std::string text;  // as read, without its line end, or as last written
        std::string key;   // trimmed name of a key line; empty for every other line
        std::string value; // trimmed value of a key line
    };
    struct Section {
        std::string name;   // trimmed name between the brackets
        std::string header; // the header line as read or written; empty for the lines before
                            // the first header
        std::vector<Line> lines;
    };

    void parse(std::string_view bytes);
    const Section* findSection(std::string_view name) const;
    Section* findSection(std::string_view name);
    const Line* findKey(std::string_view section, std::string_view key) const;

    std::string mPath;
    bool mByteOrderMark = false;
    std::vector<Section> mSections; // the first one holds the lines before any header
};

} // namespace pelagor
