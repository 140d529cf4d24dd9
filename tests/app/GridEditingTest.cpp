// Editing cells as an organiser does: what an editor shows but the user did not change is never
// written back, the navigator offers save and cancel as soon as a cell editor is open, and a
// refused save is reported once.
#include "WindowFixture.h"

#include <QDateEdit>
#include <QTest>

namespace pelagor {
namespace {

using test::WindowFixture;

class GridEditing : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    QTableView* grid(const char* name) { return find<QTableView>(name); }
    void typeText(const char* text) {
        QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(text));
        QApplication::processEvents();
    }
    void key(Qt::Key k) {
        QTest::keyClick(QApplication::focusWidget(), k);
        QApplication::processEvents();
    }
    void focusCell(const char* name, int row, int column) {
        auto* view = grid(name);
        view->setFocus();
        view->setCurrentIndex(view->model()->index(row, column));
        QApplication::processEvents();
    }
    void openParticipants() {
        exec("insert into competiciones (Nombre) values ('Copa');"
             "insert into participantes (id_comp, id_part, Nombre) values (1, 1, 'Ana'),"
             " (1, 2, 'Bea')");
        reloadCompetitions();
        click("BCompeticiones");
        click("BCompPart");
    }
};

TEST_F(GridEditing, AStoredDateTheEditorCannotShowIsKeptWhenTheEditorOnlyOpens) {
    exec("insert into competiciones (Nombre, Fecha) values ('Copa', '14/03/2027'),"
         " ('Liga', '2027-05-02')");
    reloadCompetitions();
    click("BCompeticiones");
    for (int row : {0, 1}) {
        focusCell("GridCompeticiones", row, 1);
        grid("GridCompeticiones")->edit(model("GridCompeticiones")->index(row, 1));
        QApplication::processEvents();
        ASSERT_NE(qobject_cast<QDateEdit*>(QApplication::focusWidget()), nullptr);
        key(Qt::Key_Tab); // moves on without changing the date
    }
    focusCell("GridCompeticiones", 0, 0); // leaves the row
    EXPECT_EQ(sql("select group_concat(Fecha, ' ') from competiciones"), "14/03/2027 2027-05-02");
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(GridEditing, SaveAndCancelAreOfferedWhileACellIsBeingTypedAndCancelRestoresIt) {
    openParticipants();
    EXPECT_FALSE(navEnabled("NavParticipantes", "nbCancel") && DM->QParticipantes.isModified());
    focusCell("GridParticipantes", 1, 1);
    typeText("X"); // the editor is open with the typed text, nothing handed over yet
    EXPECT_TRUE(navEnabled("NavParticipantes", "nbPost"));
    EXPECT_TRUE(navEnabled("NavParticipantes", "nbCancel"));
    navClick("NavParticipantes", "nbCancel");
    EXPECT_EQ(cell("GridParticipantes", 1, 1), QStringLiteral("Bea"));
    EXPECT_FALSE(DM->QParticipantes.isEditing());
    EXPECT_EQ(sql("select group_concat(Nombre) from participantes"), "Ana,Bea");

    // The same on a grid whose editor opens only when the user types.
    click("BVolverGeneral");
    focusCell("GridCompeticiones", 0, 0);
    EXPECT_FALSE(navEnabled("NavCompet", "nbPost"));
    typeText("Z");
    EXPECT_TRUE(navEnabled("NavCompet", "nbPost"));
    navClick("NavCompet", "nbPost");
    EXPECT_EQ(sql("select Nombre from competiciones"), "Z");
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(GridEditing, ARefusedSaveIsReportedOnceWhenTheUserMovesToAnotherRow) {
    openParticipants();
    focusCell("GridParticipantes", 1, 0);
    typeText("\b1"); // Bea takes Ana's number
    focusCell("GridParticipantes", 0, 1);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Ya existe un participante")));
    EXPECT_EQ(DM->QParticipantes.currentRow(), 1); // the row stays in editing
    EXPECT_TRUE(DM->QParticipantes.isEditing());
    QTest::qWait(50);
    EXPECT_EQ(boxes.texts.size(), 1u);
}

} // namespace
} // namespace pelagor
