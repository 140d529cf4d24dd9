// Randomized property tests of the readers of text that users type or files hold: the INI
// file with the timing sets it holds, times and numbers. Each test draws its inputs from a seeded
// generator (the seed and the iteration are shown on failure; PELAGOR_FUZZ_SEED and
// PELAGOR_FUZZ_ITERATIONS change them) and stops after its iterations or its time budget, whichever
// comes first, so that the sanitizer build stays quick.
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/NumberFormat.h"
#include "core/Regional.h"
#include "core/StartListParams.h"
#include "core/Text.h"
#include "core/TimeValue.h"

#include "FileHelpers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelagor {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The random source of one test, with its budget.
class Fuzz {
public:
    explicit Fuzz(int iterations, std::chrono::milliseconds budget = std::chrono::seconds(3))
        : mSeed(envNumber("PELAGOR_FUZZ_SEED", 20270313)), mEngine(mSeed),
          mIterations(static_cast<int>(
              envNumber("PELAGOR_FUZZ_ITERATIONS", static_cast<std::uint64_t>(iterations)))),
          mDeadline(Clock::now() + budget) {}
    ~Fuzz() {
        std::printf("  %d inputs, seed %llu\n", mDone, static_cast<unsigned long long>(mSeed));
    }
    Fuzz(const Fuzz&) = delete;
    Fuzz& operator=(const Fuzz&) = delete;

    // True while iterations and time remain; numbers them.
    bool next() {
        if (mDone >= mIterations || Clock::now() > mDeadline) return false;
        ++mDone;
        return true;
    }
    int done() const { return mDone; }
    std::string where() const {
        return "seed " + std::to_string(mSeed) + ", iteration " + std::to_string(mDone);
    }

    int below(int n) { return static_cast<int>(mEngine() % static_cast<std::uint64_t>(n)); }
    bool oneIn(int n) { return below(n) == 0; }
    template <class T> const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
    }
    // A text of up to `maxPieces` pieces, each a token of `alphabet` or (now and then) any byte.
    std::string text(const std::vector<std::string>& alphabet, int maxPieces) {
        std::string s;
        const int n = below(maxPieces + 1);
        for (int i = 0; i < n; ++i) {
            if (oneIn(12))
                s += static_cast<char>(below(256));
            else
                s += pick(alphabet);
        }
        return s;
    }
    double anyFiniteDouble() {
        for (;;) {
            const std::uint64_t bits = mEngine();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            if (std::isfinite(d)) return d;
        }
    }

private:
    std::uint64_t mSeed;
    std::mt19937_64 mEngine;
    int mIterations;
    int mDone = 0;
    Clock::time_point mDeadline;
};

// A text with its bytes escaped, for failure messages.
std::string shown(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out + "\"";
}

class RegionalScope {
public:
    explicit RegionalScope(const RegionalSettings& r) { setRegional(r); }
    ~RegionalScope() { setRegional(RegionalSettings{}); }
};

// Section and key names drawn from few letters, so that random files and random writes meet.
const std::vector<std::string> kNames = {"a", "A", "b", "a b", " a", "é", "[a]", "a]", ""};
// clang-format off
const std::vector<std::string> kIniPieces = {
    "[", "]", "=", ";", " ", "\t", "\r", "\n", "\r\n", "\xEF\xBB\xBF", "a", "A", "b", "é",
    "1", "[a]", "[A]\r\n", "a=1\r\n", "b = 2\n", "; nota\r\n", "horaInicio=8:30:00\r\n",
    "\nposicion=", "\nsimultaneo=", "\npausaCada=", "-5", "1e308", "23:59:59", "7.9"};
// clang-format on

// What an unchanged file is written back as: its lines, each ended by CR LF; a byte-order mark
// kept where it was.
std::string withCrLf(std::string_view bytes) {
    std::string out;
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (bytes.substr(0, 3) == bom) {
        out += bom;
        bytes.remove_prefix(3);
    }
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(line);
        out += "\r\n";
    }
    return out;
}

// Everything the probes read from a file: the same in memory, after a save and on reload.
std::vector<std::string> readAll(const IniFile& ini) {
    std::vector<std::string> values;
    for (const auto& s : kNames)
        for (const auto& k : kNames)
            values.push_back(ini.readString(s, k, "\x01missing"));
    return values;
}

TEST(Fuzz, TheIniFileReadsAnyBytesAndWritesBackWhatItReads) {
    test::TempDir dir;
    Fuzz fuzz(4000);
    int saved = 0;
    while (fuzz.next()) {
        const std::string bytes = fuzz.text(kIniPieces, 40);
        SCOPED_TRACE(fuzz.where() + ": file " + shown(bytes));
        // A new file each time: rewriting one file in place makes the file system flush it.
        const std::string name = "f" + std::to_string(fuzz.done()) + ".ini";
        test::writeBytes(name, bytes);
        IniFile ini(name);
        // Unchanged, it writes back its own lines.
        ASSERT_EQ(ini.text(), withCrLf(bytes));

        // A timing set read from it is one the parameter page can hold, or an error naming
        // the text that is no value.
        try {
            const StartListParams p = loadStartListParams(ini, fuzz.pick(kNames));
            ASSERT_TRUE(p.posicion >= kPosicionMin && p.posicion <= kPosicionMax);
            ASSERT_TRUE(p.simultaneo >= kSimultaneoMin && p.simultaneo <= kSimultaneoMax);
            for (TimeMs t : {p.horaInicio, p.tiempoCalentamiento, p.tiempoIntento1,
                             p.tiempoIntento2, p.pausaCada, p.duracion})
                ASSERT_TRUE(t >= 0 && t < kMsPerDay);
        } catch (const ConversionError& e) {
            ASSERT_NE(std::string(e.what()).find("«"), std::string::npos);
        }

        // Writes read back, and change nothing but the key written.
        const int writes = fuzz.below(4);
        for (int w = 0; w < writes; ++w) {
            const std::string section =
                fuzz.pick(kNames) + (fuzz.oneIn(4) ? fuzz.text(kIniPieces, 2) : "");
            const std::string key =
                fuzz.pick(kNames) + (fuzz.oneIn(4) ? fuzz.text(kIniPieces, 2) : "");
            const std::string value = fuzz.text(kIniPieces, 4);
            SCOPED_TRACE("write " + shown(section) + " " + shown(key) + " = " + shown(value));
            const std::vector<std::string> before = readAll(ini);
            try {
                ini.writeString(section, key, value);
            } catch (const std::invalid_argument&) {
                ASSERT_EQ(readAll(ini), before); // a refused write changes nothing
                continue;
            }
            const std::string expected = trim(value);
            ASSERT_EQ(ini.readString(section, key, "\x01missing"), expected);
            const std::vector<std::string> after = readAll(ini);
            std::size_t i = 0;
            for (const auto& s : kNames)
                for (const auto& k : kNames) {
                    const bool same = equalsIgnoreCaseAscii(trim(s), trim(section)) &&
                                      equalsIgnoreCaseAscii(trim(k), trim(key));
                    if (!same) {
                        EXPECT_EQ(after[i], before[i]) << "[" << s << "] " << k;
                    }
                    ++i;
                }
        }

        // What it writes reads back as the same file.
        test::writeBytes("c" + name, ini.text());
        const IniFile copy("c" + name);
        ASSERT_EQ(readAll(copy), readAll(ini));
        ASSERT_EQ(copy.text(), ini.text());
        if (fuzz.oneIn(100)) { // the real save now and then: it syncs to disk, which is slow
            ini.save();
            ASSERT_EQ(test::readBytes(name), ini.text());
            ++saved;
        }
        std::filesystem::remove(name);
        std::filesystem::remove("c" + name);
    }
    EXPECT_GT(saved, 0);
}

TEST(Fuzz, TimesReadAreValidAndReadBackFromTheirLongForm) {
    const std::vector<std::string> separators = {":", ".", "h", "\xEF\xBC\x9A"};
    const std::vector<std::string> pieces = {
        "0", "1", "2", "3", "5",  "9", "23", "59", "60",           "99",   "0000", "12345",
        ":", ".", "h", " ", "\t", "-", "+",  ",",  "\xEF\xBC\x9A", "\xEF", "a"};
    Fuzz fuzz(40000);
    while (fuzz.next()) {
        RegionalSettings r;
        r.timeSeparator = fuzz.pick(separators);
        r.longTimeLeadingZero = fuzz.oneIn(2);
        RegionalScope scope(r);
        const std::string text = fuzz.text(pieces, 7);
        SCOPED_TRACE(fuzz.where() + ": " + shown(text) + " with separator " +
                     shown(r.timeSeparator));
        const auto t = parseTime(text);
        if (t) {
            ASSERT_GE(*t, 0);
            ASSERT_LT(*t, kMsPerDay);
            ASSERT_EQ(*t % kMsPerSecond, 0);
            ASSERT_EQ(parseTime(formatLongTime(*t)), t);
        }
        // A time written as the file holds it reads back; one out of range is refused.
        const int h = fuzz.below(30), m = fuzz.below(70), s = fuzz.below(70);
        const std::string sep = fuzz.oneIn(3) ? std::string(":") : r.timeSeparator;
        const std::string written =
            std::to_string(h) + sep + std::to_string(m) + sep + std::to_string(s);
        const auto read = parseTime(written);
        if (h < 24 && m < 60 && s < 60)
            ASSERT_EQ(read, makeTime(h, m, s)) << written;
        else
            ASSERT_FALSE(read) << written;
    }
}

// The whole numbers of a text, computed apart: blanks around, an optional sign, digits, and
// a value that fits.
std::optional<std::int64_t> expectedInteger(std::string_view text) {
    const std::string s = trim(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(s[i] - '0');
        if (v > (limit - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    return negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

TEST(Fuzz, NumbersReadAreTheNumbersWritten) {
    const std::vector<std::string> separators = {",", "."};
    const std::vector<std::string> pieces = {"0",
                                             "1",
                                             "5",
                                             "9",
                                             "12",
                                             "9223372036854775807",
                                             "9223372036854775808",
                                             "000",
                                             "+",
                                             "-",
                                             " ",
                                             "\t",
                                             "\r\n",
                                             ",",
                                             ".",
                                             "e",
                                             "E",
                                             "e-",
                                             "x",
                                             "inf",
                                             "nan",
                                             "1e308",
                                             "1e-320",
                                             "٫"};
    Fuzz fuzz(60000);
    while (fuzz.next()) {
        RegionalSettings r;
        r.decimalSeparator = fuzz.pick(separators);
        RegionalScope scope(r);
        const std::string text = fuzz.text(pieces, 6);
        SCOPED_TRACE(fuzz.where() + ": " + shown(text) + " with separator " +
                     shown(r.decimalSeparator));
        ASSERT_EQ(parseInteger(text), expectedInteger(text));
        if (const auto d = parseDecimal(text)) {
            ASSERT_TRUE(std::isfinite(*d));
            if (const auto i = expectedInteger(text)) {
                ASSERT_EQ(*d, static_cast<double>(*i));
            }
        }
        // Any number in the shortest form the program writes reads back (15 digits kept).
        const double x = fuzz.anyFiniteDouble();
        const auto back = parseDecimal(formatShortest(x));
        if (std::fabs(x) >= 1e-300) {
            ASSERT_TRUE(back) << formatShortest(x);
            ASSERT_LE(std::fabs(*back - x), std::fabs(x) * 1e-14) << formatShortest(x);
        }
    }
}

} // namespace
} // namespace pelagor
