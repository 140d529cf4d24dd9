// Exported text files: field quoting, the bytes written, and failed writes.
#include "core/TextFile.h"
#include "core/Errors.h"

#include "FileHelpers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pelagor {
namespace {

TEST(TextFile, QuotesOnlyFieldsThatWouldBreakTheLine) {
    const struct {
        const char* field;
        const char* written;
    } cases[] = {{"", ""},
                 {"Pérez, Ana", "Pérez, Ana"},
                 {"08:30", "08:30"},
                 {"Club; Norte", "\"Club; Norte\""},
                 {"el \"Tiburón\"", "\"el \"\"Tiburón\"\"\""},
                 {"\"", "\"\"\"\""},
                 {"dos\r\nlíneas", "\"dos\r\nlíneas\""},
                 {"a\nb", "\"a\nb\""}};
    for (const auto& c : cases)
        EXPECT_EQ(csvField(c.field), c.written) << c.field;
}

TEST(TextFile, WritesByteOrderMarkAndCrLfAfterEveryLine) {
    test::TempDir dir;
    test::writeBytes("StartList.csv", std::string(100, 'x')); // longer than the new content
    writeTextFile("StartList.csv", {"DINÁMICA - START LIST", ";;;;;", ""});
    EXPECT_EQ(test::readBytes("StartList.csv"), "\xEF\xBB\xBF"
                                                "DINÁMICA - START LIST\r\n;;;;;\r\n\r\n");
    writeTextFile("Horario.csv", {});
    EXPECT_EQ(test::readBytes("Horario.csv"), "\xEF\xBB\xBF");
    EXPECT_EQ(test::entryCount(dir.path()), 2u); // no temporary file left
}

TEST(TextFile, ReplacingKeepsThePermissionsOfTheEarlierFile) {
    test::TempDir dir;
    test::writeBytes("Horario.csv", "old");
    ::chmod("Horario.csv", 0640);
    writeTextFile("Horario.csv", {"new"});
    struct stat st {};
    ASSERT_EQ(::stat("Horario.csv", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A failed write names the file and leaves the earlier content, and no temporary file.
void expectFailedWrite(const std::string& path, const std::string& reason) {
    try {
        writeTextFile(path, {"nuevo"});
        ADD_FAILURE() << path << " was written";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "No se ha podido escribir el archivo «" + path + "»: " + reason + ".");
    }
}

TEST(TextFile, FailedWriteNamesTheFileAndLeavesNoTrace) {
    test::TempDir dir;
    std::filesystem::create_directory("StartList.csv"); // a folder where the file should go
    expectFailedWrite("StartList.csv", "es una carpeta");
    EXPECT_TRUE(std::filesystem::is_directory("StartList.csv"));
    expectFailedWrite("falta/StartList.csv", "la carpeta no existe");
    EXPECT_EQ(test::entryCount(dir.path()), 1u);
}

TEST(TextFile, FailedWriteInAReadOnlyFolderLeavesTheEarlierFileWhole) {
    test::TempDir dir;
    std::filesystem::create_directory("ro");
    test::writeBytes("ro/StartList.csv", "anterior\r\n");
    test::ReadOnlyFolder readOnly("ro");
    if (!readOnly.enforced()) GTEST_SKIP() << "folder permissions are not enforced for this user";
    expectFailedWrite("ro/StartList.csv", "permiso denegado");
    EXPECT_EQ(test::readBytes("ro/StartList.csv"), "anterior\r\n");
    EXPECT_EQ(test::entryCount("ro"), 1u);
}

} // namespace
} // namespace pelagor
