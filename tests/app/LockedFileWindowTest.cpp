// The window while another program writes to the data file: a save says why it failed, within
// the busy timeout, and what was typed stays on the screen to be saved again.
#include "WindowFixture.h"

#include "support/OtherProcess.h"

#include <chrono>

namespace pelagor::test {
namespace {

using LockedFileWindow = WindowFixture;

TEST_F(LockedFileWindow, ASaveShowsWhyItFailedAndKeepsWhatWasTyped) {
    exec("insert into competiciones (Nombre) values ('Open Indoor');"
         "insert into participantes values (1, 1, 'Ana', 'F', '', '')");
    reloadCompetitions();
    click("BCompeticiones");
    selectRow("GridCompeticiones", 0);
    click("BCompPart");
    DM->fdCon.setBusyTimeout(300);

    LockHolder other(kDatabaseFileName, LockHolder::Kind::Write);
    type("GridParticipantes", 0, 1, QStringLiteral("Ana María"));
    const auto start = std::chrono::steady_clock::now();
    navClick("NavParticipantes", "nbPost");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2300));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral(
        "El archivo «pelagorData.db» está en uso por otro programa (quizá otra copia de Pelagor")))
        << boxes.texts[0].toStdString();
    EXPECT_TRUE(navEnabled("NavParticipantes", "nbPost")); // still in editing
    EXPECT_EQ(cell("GridParticipantes", 0, 1), QStringLiteral("Ana María"));
    EXPECT_EQ(sql("select Nombre from participantes"), "Ana");

    other.release();
    navClick("NavParticipantes", "nbPost");
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(sql("select Nombre from participantes"), "Ana María");
}

} // namespace
} // namespace pelagor::test
