// The INI file: what is read, what a save keeps and changes, and a failed save.
#include "core/IniFile.h"
#include "core/Errors.h"

#include "FileHelpers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelagor {
namespace {

// A file written by hand: byte-order mark, LF and CR LF mixed, a line before any section,
// comments, blanks around names and values, an unknown section and key, a repeated section.
const std::string kHandWritten = "\xEF\xBB\xBF"
                                 "; parametros\n"
                                 "suelto\r\n"
                                 "[General]\n"
                                 "version = 2\n"
                                 "\n"
                                 "[ 3-DIN ]\r\n"
                                 "HoraInicio = 9:15\r\n"
                                 "color=azul\r\n"
                                 "; fin de 3-DIN\r\n"
                                 "\r\n"
                                 "[3-din]\n"
                                 "horaInicio=7:00\n"
                                 "[vacia]";

// Section and key names match regardless of case and of blanks around them, so "[ 3-DIN ]" answers
// to "3-din". When a section name repeats, only the first one is read: horaInicio=7:00 in the
// later [3-din] is never returned. The line before any section and the comment line hold no '=',
// so they are not keys.
TEST(IniFile, ReadsNamesWithoutRegardToCase) {
    test::TempDir dir;
    test::writeBytes("StartList.ini", kHandWritten);
    const IniFile ini("StartList.ini");
    const struct {
        const char* section;
        const char* key;
        const char* value;                        // nullptr: missing, the default is returned
    } cases[] = {{"3-DIN", "horaInicio", "9:15"}, // first of two sections of that name
                 {"3-din", "HORAINICIO", "9:15"},  {"3-DIN", "color", "azul"},
                 {"general", "Version", "2"},      {"3-DIN", "duracion", nullptr},
                 {"4-DIN", "horaInicio", nullptr}, {"vacia", "x", nullptr},
                 {"", "suelto", nullptr},          {"3-DIN", "; fin de 3-DIN", nullptr}};
    for (const auto& c : cases) {
        EXPECT_EQ(ini.readString(c.section, c.key, "def"), c.value ? c.value : "def")
            << c.section << "/" << c.key;
        // hasKey agrees with readString: it is true exactly where a stored value, not the default,
        // came back.
        EXPECT_EQ(ini.hasKey(c.section, c.key), c.value != nullptr) << c.section << "/" << c.key;
    }
    // [vacia] is found even though it is the last line and has no line end.
    EXPECT_TRUE(ini.hasSection("VACIA"));
    EXPECT_FALSE(ini.hasSection("3-STA"));
}

TEST(IniFile, SaveChangesOnlyWhatWasWritten) {
    test::TempDir dir;
    test::writeBytes("StartList.ini", kHandWritten);
    IniFile ini("StartList.ini");
    ini.writeString("3-din", "horainicio", "8:30:00"); // in place, the stored name kept
    ini.writeString("3-DIN", "duracion", "0:30:00");   // before the blank line of its section
    ini.writeString("vacia", "posicion", "100");       // a section at the end without line end
    ini.writeString("4-DIN", "simultaneo", "2");       // a new section
    ini.save();
    // Every line end becomes CR LF and the byte-order mark stays. Lines that were not written keep
    // their text as it was, so "version = 2" keeps its blanks. Only the rewritten line loses them.
    // A new section is preceded by a blank line.
    EXPECT_EQ(test::readBytes("StartList.ini"), "\xEF\xBB\xBF"
                                                "; parametros\r\n"
                                                "suelto\r\n"
                                                "[General]\r\n"
                                                "version = 2\r\n"
                                                "\r\n"
                                                "[ 3-DIN ]\r\n"
                                                "HoraInicio=8:30:00\r\n"
                                                "color=azul\r\n"
                                                "; fin de 3-DIN\r\n"
                                                "duracion=0:30:00\r\n"
                                                "\r\n"
                                                "[3-din]\r\n"
                                                "horaInicio=7:00\r\n"
                                                "[vacia]\r\n"
                                                "posicion=100\r\n"
                                                "\r\n"
                                                "[4-DIN]\r\n"
                                                "simultaneo=2\r\n");
    // The write to "3-din" went to the first section of that name, so reading it back gives the
    // new value. The later [3-din] still holds 7:00.
    EXPECT_EQ(IniFile("StartList.ini").readString("3-DIN", "horaInicio", ""), "8:30:00");
}

// sectionNames lists a repeated name once, in the order it was first seen. keyValues reads only
// the first [1-DIN] and keeps the first of two keys that differ only in case. An unknown section
// gives an empty list.
TEST(IniFile, ListsAndRemovesSections) {
    test::TempDir dir;
    test::writeBytes("s.ini", "; horarios\r\n[1-DIN]\r\nhoraInicio=09:00\r\nHORAINICIO=10:00\r\n"
                              "pausa=5\r\n\r\n[2-STA]\r\nhoraInicio=11:00\r\n\r\n[1-DIN]\r\nx=1\r\n"
                              "\r\n[3-EST]\r\nhoraInicio=12:00\r\n");
    IniFile ini("s.ini");
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"1-DIN", "2-STA", "3-EST"}));
    EXPECT_EQ(ini.keyValues("1-din"), (std::vector<std::pair<std::string, std::string>>{
                                          {"horaInicio", "09:00"}, {"pausa", "5"}}));
    EXPECT_TRUE(ini.keyValues("9-DIN").empty());
    // Every section of that name is removed. Blank lines go with them, so one blank still
    // separates the sections left. Removing the last section also drops the blank line before it,
    // leaving none at the end.
    ini.removeSection("1-DIN");
    EXPECT_EQ(ini.text(), "; horarios\r\n[2-STA]\r\nhoraInicio=11:00\r\n\r\n[3-EST]\r\n"
                          "horaInicio=12:00\r\n");
    ini.removeSection("3-EST");
    EXPECT_EQ(ini.text(), "; horarios\r\n[2-STA]\r\nhoraInicio=11:00\r\n");
    ini.writeString("4-CNF", "horaInicio", "13:00");
    EXPECT_EQ(ini.text(), "; horarios\r\n[2-STA]\r\nhoraInicio=11:00\r\n\r\n[4-CNF]\r\n"
                          "horaInicio=13:00\r\n");
}

// A file that does not exist reads as empty, and reads return the default. The first save creates
// it with CR LF line ends and a blank line between sections.
TEST(IniFile, AMissingFileIsEmptyAndCreatedByTheFirstSave) {
    test::TempDir dir;
    IniFile ini("StartList.ini");
    EXPECT_FALSE(ini.hasSection("3-DIN"));
    EXPECT_EQ(ini.readString("3-DIN", "horaInicio", "08:30"), "08:30");
    ini.writeString("3-DIN", "horaInicio", "8:30:00");
    ini.writeString("3-DIN", "posicion", "100");
    ini.writeString("3-STA", "posicion", "5");
    ini.save();
    EXPECT_EQ(test::readBytes("StartList.ini"),
              "[3-DIN]\r\nhoraInicio=8:30:00\r\nposicion=100\r\n\r\n[3-STA]\r\nposicion=5\r\n");
}

// Writes are refused when the text would not read back as written. That covers a line break in a
// value or a section name, and '=' or a leading ';' in a key.
TEST(IniFile, RefusesWhatWouldNotReadBack) {
    test::TempDir dir;
    IniFile ini("StartList.ini");
    EXPECT_THROW(ini.writeString("3-DIN", "horaInicio", "8:30\r\n[otra]"), std::invalid_argument);
    EXPECT_THROW(ini.writeString("3-DIN\n", "horaInicio", "8:30"), std::invalid_argument);
    EXPECT_THROW(ini.writeString("3-DIN", "a=b", "8:30"), std::invalid_argument);
    EXPECT_THROW(ini.writeString("3-DIN", ";x", "8:30"), std::invalid_argument);
    // Refused writes leave nothing behind, not even the section.
    EXPECT_FALSE(ini.hasSection("3-DIN"));
}

TEST(IniFile, FailedSaveNamesTheFileAndLeavesItWhole) {
    test::TempDir dir;
    std::filesystem::create_directory("ro");
    test::writeBytes("ro/StartList.ini", "[3-DIN]\nhoraInicio=9:00\n");
    IniFile ini("ro/StartList.ini");
    // The change is made in memory before the folder becomes read-only, so only the save can fail.
    ini.writeString("3-DIN", "horaInicio", "10:00:00");
    test::ReadOnlyFolder readOnly("ro");
    // Writing may still succeed for a privileged user, and then the failure cannot be shown.
    if (!readOnly.enforced()) GTEST_SKIP() << "folder permissions are not enforced for this user";
    try {
        ini.save();
        FAIL() << "saved into a read-only folder";
    } catch (const FileError& e) {
        // The message is in Spanish and names the path between « and ».
        EXPECT_EQ(std::string(e.what()),
                  "No se ha podido escribir el archivo «ro/StartList.ini»: permiso denegado.");
    }
    EXPECT_EQ(test::readBytes("ro/StartList.ini"), "[3-DIN]\nhoraInicio=9:00\n");
    // A single entry in the folder means the failed save left no extra file behind.
    EXPECT_EQ(test::entryCount("ro"), 1u);
}

} // namespace
} // namespace pelagor
