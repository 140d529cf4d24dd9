// The INI file.
#include "core/IniFile.h"

#include "core/Text.h"
#include "core/TextFile.h"

#include <stdexcept>

namespace pelagor {

namespace {

// The UTF-8 byte order mark; if the file had it when read, text() writes it back.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Trims only spaces and tabs; an all-blank text gives an empty view.
std::string_view trimView(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool isBlank(std::string_view line) {
    return trimView(line).empty();
}

// A line break would split one entry into several lines in the saved file, so writeString throws
// std::invalid_argument instead.
void refuseLineBreak(std::string_view text, const char* what) {
    if (text.find_first_of("\r\n") != std::string_view::npos)
        throw std::invalid_argument(std::string("IniFile: ") + what + " holds a line break");
}

} // namespace

// mSections[0] is the unnamed part before any header and always exists, so lookups start at index
// 1. A missing file leaves it empty.
IniFile::IniFile(std::string path) : mPath(std::move(path)) {
    mSections.emplace_back();
    if (auto bytes = readFileIfExists(mPath)) parse(*bytes);
}

// Each line keeps its raw text, so saving reproduces comments, unknown lines and spacing. Only key
// lines that writeString rewrites change.
void IniFile::parse(std::string_view bytes) {
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        mByteOrderMark = true;
        bytes.remove_prefix(kByteOrderMark.size());
    }
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        std::string_view raw = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // The last line may lack '\n'. A trailing '\r' from a CRLF ending is dropped.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

        const std::string_view t = trimView(raw);
        if (!t.empty() && t.front() == '[') {
            // The name runs to the last ']' so that a name holding ']' reads back whole; a
            // line without one is no header and is kept as an unknown line.
            const auto close = t.rfind(']');
            if (close != std::string_view::npos) {
                Section s;
                // The name runs to the last ']', so "[ A]B ]" gives the name "A]B", while the
                // header keeps the line as read.
                s.name = std::string(trimView(t.substr(1, close - 1)));
                s.header = std::string(raw);
                mSections.push_back(std::move(s));
                continue;
            }
        }
        Line line{std::string(raw), {}, {}};
        const auto eq = t.find('=');
        // Lines starting with ';' are comments. A line with nothing before '=' is kept without a
        // key. Everything after the first '=' is the value, so values may hold '='.
        if (!t.empty() && t.front() != ';' && eq != std::string_view::npos) {
            const auto key = trimView(t.substr(0, eq));
            if (!key.empty()) {
                line.key = std::string(key);
                line.value = std::string(trimView(t.substr(eq + 1)));
            }
        }
        // Lines before the first header go into mSections[0].
        mSections.back().lines.push_back(std::move(line));
    }
}

const IniFile::Section* IniFile::findSection(std::string_view name) const {
    name = trimView(name);
    // Names are trimmed and compared ignoring ASCII case; when names repeat, the first section
    // wins.
    for (std::size_t i = 1; i < mSections.size(); ++i)
        if (equalsIgnoreCaseAscii(mSections[i].name, name)) return &mSections[i];
    return nullptr;
}

IniFile::Section* IniFile::findSection(std::string_view name) {
    // Reuses the const lookup, since this object is not const here.
    return const_cast<Section*>(static_cast<const IniFile*>(this)->findSection(name));
}

std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> names;
    for (std::size_t i = 1; i < mSections.size(); ++i)
        if (findSection(mSections[i].name) == &mSections[i]) names.push_back(mSections[i].name);
    return names;
}

std::vector<std::pair<std::string, std::string>>
IniFile::keyValues(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> pairs;
    const Section* s = findSection(section);
    if (!s) return pairs;
    for (const auto& line : s->lines)
        if (!line.key.empty() && findKey(section, line.key) == &line)
            pairs.emplace_back(line.key, line.value);
    return pairs;
}

void IniFile::removeSection(std::string_view section) {
    section = trimView(section);
    // The loop walks backwards so erasing does not shift the indices still to visit. It removes
    // every section with the name; index 0 is never removed.
    for (std::size_t i = mSections.size(); i-- > 1;) {
        if (!equalsIgnoreCaseAscii(mSections[i].name, section)) continue;
        mSections.erase(mSections.begin() + static_cast<std::ptrdiff_t>(i));
        // A section's blank line that set it apart goes with it; the last section's went before
        // it, at the end of the one before.
        Section& before = mSections[i - 1];
        // Only when the removed section was the last one, the blank separator at the end of the
        // section before it is dropped too.
        if (i == mSections.size() && !before.lines.empty() &&
            trimView(before.lines.back().text).empty())
            before.lines.pop_back();
    }
}

bool IniFile::hasSection(std::string_view section) const {
    return findSection(section) != nullptr;
}

const IniFile::Line* IniFile::findKey(std::string_view section, std::string_view key) const {
    const Section* s = findSection(section);
    if (!s) return nullptr;
    key = trimView(key);
    // Keys are trimmed and compared ignoring ASCII case; the first match wins.
    for (const auto& line : s->lines)
        if (!line.key.empty() && equalsIgnoreCaseAscii(line.key, key)) return &line;
    return nullptr;
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    return findKey(section, key) != nullptr;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const Line* line = findKey(section, key);
    // The default applies only when the key is absent; a key with an empty value gives "".
    return std::string(line ? std::string_view(line->value) : defaultValue);
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    refuseLineBreak(section, "section name");
    refuseLineBreak(key, "key");
    refuseLineBreak(value, "value");
    const std::string_view k = trimView(key);
    // A key that is empty, holds '=', or starts with '[' or ';' would read back as something else,
    // so it is refused.
    if (k.empty() || k.find('=') != std::string_view::npos || k.front() == '[' || k.front() == ';')
        throw std::invalid_argument("IniFile: key «" + std::string(key) + "» cannot be stored");

    const std::string v(trimView(value));
    Section* s = findSection(section);
    if (!s) {
        // Sections are set apart by one blank line, as the Windows routines leave them.
        Section& last = mSections.back();
        // A blank line is added unless the previous section already ends in one. The header-less
        // first section gets none while it is empty, so a new file does not start with a blank
        // line.
        if (last.lines.empty() ? !last.header.empty() : !isBlank(last.lines.back().text))
            last.lines.push_back(Line{});
        Section added;
        added.name = std::string(trimView(section));
        added.header = "[" + added.name + "]";
        mSections.push_back(std::move(added));
        s = &mSections.back();
    }
    for (auto& line : s->lines) {
        // An existing key is rewritten in place as key=value with its stored spelling, so any
        // spacing that line had is lost.
        if (!line.key.empty() && equalsIgnoreCaseAscii(line.key, k)) {
            line.value = v;
            line.text = line.key + "=" + v;
            return;
        }
    }
    // After the last non-blank line, so that the blank line before the next section stays
    // where it is.
    auto at = s->lines.end();
    // For example, with lines "a=1" and "", a new "b=2" goes between them.
    while (at != s->lines.begin() && isBlank((at - 1)->text))
        --at;
    s->lines.insert(at, Line{std::string(k) + "=" + v, std::string(k), v});
}

std::string IniFile::text() const {
    std::string out;
    // Every line is written with a CRLF ending, whatever ending the file had before.
    if (mByteOrderMark) out += kByteOrderMark;
    for (const auto& s : mSections) {
        if (!s.header.empty()) {
            out += s.header;
            out += "\r\n";
        }
        for (const auto& line : s.lines) {
            out += line.text;
            out += "\r\n";
        }
    }
    return out;
}

void IniFile::save() const {
    // Nothing reaches the file until save is called; the whole text is rebuilt and handed to
    // replaceFileAtomically.
    replaceFileAtomically(mPath, text());
}

} // namespace pelagor
