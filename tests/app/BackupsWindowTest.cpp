// The backups and the competition files through the window: the start's backup, a backup put
// back from the menu page's dialog, a failing backup told once without stopping the work, and
// one competition exported and imported again from the competitions page.
#include "WindowFixture.h"

#include "app/BackupsDialog.h"
#include "core/FileHelpers.h"

#include <QFileDialog>
#include <QTreeWidget>

#include <filesystem>

namespace pelagor {
namespace {

namespace fs = std::filesystem;

// Answers the next file dialog with `path`, as a user typing the name and pressing Enter.
void answerFileDialog(const QString& path) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        timer->stop();
        timer->deleteLater();
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    timer->start();
}

class BackupsWindow : public test::WindowFixture {
protected:
    TfCopias* openDialog() {
        click("BCopiasSeguridad");
        auto* dialog = w->findChild<TfCopias*>(QStringLiteral("TfCopias"));
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    QStringList reasons(TfCopias* dialog) {
        QStringList out;
        for (int i = 0; i < dialog->ListCopias->topLevelItemCount(); ++i)
            out << dialog->ListCopias->topLevelItem(i)->text(2);
        return out;
    }
};

TEST_F(BackupsWindow, TheStartTakesABackupAndTheDialogPutsOneBack) {
    ASSERT_EQ(test::entryCount("copias"), 1u);
    exec("INSERT INTO competiciones (Nombre, Fecha) VALUES ('Open de invierno', '2026-12-13')");
    reloadCompetitions();
    TfCopias* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(reasons(dialog), QStringList{QStringLiteral("Al abrir el programa")});
    EXPECT_NE(dialog->LCarpetaCopias->text().indexOf(QStringLiteral("copias")), -1);
    dialog->BCopiarAhora->click();
    QApplication::processEvents();
    ASSERT_EQ(dialog->ListCopias->topLevelItemCount(), 2);
    // Two copies in one second still list the newest first, by name.
    EXPECT_EQ(reasons(dialog).count(QStringLiteral("Hecha a mano")), 1);

    // Later a competition is added by mistake; the organiser puts the copy back.
    exec("INSERT INTO competiciones (Nombre) VALUES ('Por error')");
    click("BCompeticiones");
    for (int i = 0; i < dialog->ListCopias->topLevelItemCount(); ++i)
        if (dialog->ListCopias->topLevelItem(i)->text(2) == QStringLiteral("Hecha a mano"))
            dialog->ListCopias->setCurrentItem(dialog->ListCopias->topLevelItem(i));
    dialog->BRestaurarCopia->click();
    QApplication::processEvents();
    ASSERT_GE(boxes.texts.size(), 2u);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("¿Restaurar la copia del ")))
        << boxes.texts[0].toStdString();
    EXPECT_TRUE(boxes.texts[1].startsWith(QStringLiteral("Restaurada la copia del ")))
        << boxes.texts[1].toStdString();
    EXPECT_EQ(sql("SELECT group_concat(Nombre) FROM competiciones"), "Open de invierno");
    EXPECT_EQ(page(), QStringLiteral("TIMenu"));
    // The window shows the file's data again, and saves go on.
    click("BCompeticiones");
    EXPECT_EQ(rows("GridCompeticiones"), 1);
    EXPECT_EQ(cell("GridCompeticiones", 0, 0), QStringLiteral("Open de invierno"));
    exec("INSERT INTO competiciones (Nombre) VALUES ('Después')");
    EXPECT_EQ(sql("SELECT count(*) FROM competiciones"), "2");
    // What was replaced is a backup of its own.
    EXPECT_TRUE(reasons(dialog).contains(QStringLiteral("Antes de restaurar otra copia")));
    dialog->BCerrarCopias->click();
}

TEST_F(BackupsWindow, ADeletedCompetitionIsBackedUpBeforeItsRowsGo) {
    exec("INSERT INTO competiciones (Nombre) VALUES ('Open')");
    exec("INSERT INTO participantes (id_comp, id_part, Nombre) VALUES (1, 1, 'Ana')");
    reloadCompetitions();
    click("BCompeticiones");
    navClick("NavCompet", "nbDelete");
    EXPECT_EQ(sql("SELECT count(*) FROM participantes"), "0");
    std::string copy;
    for (const auto& e : fs::directory_iterator("copias"))
        if (e.path().filename().string().find("antes-de-borrar") != std::string::npos)
            copy = (e.path() / "pelagorData.db").string();
    ASSERT_FALSE(copy.empty());
    db::Connection saved;
    saved.setDatabase(copy);
    EXPECT_EQ(test::query(saved, "SELECT Nombre FROM participantes"), "Ana");
}

class FailingBackupsWindow : public BackupsWindow {
protected:
    void SetUp() override {
        test::writeBytes("copias", "un archivo donde irían las copias");
        BackupsWindow::SetUp();
    }
};

TEST_F(FailingBackupsWindow, ABackupThatCannotBeMadeIsToldOnceAndTheWorkGoesOn) {
    QApplication::processEvents();
    const auto notices = w->findChildren<QMessageBox*>(QStringLiteral("MsgCopias"));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0]->isVisible());
    EXPECT_FALSE(notices[0]->isModal());
    EXPECT_NE(notices[0]->text().indexOf(QStringLiteral("Puede seguir trabajando")), -1);
    // The window works as ever: pages open and saves are kept.
    click("BCompeticiones");
    EXPECT_EQ(page(), QStringLiteral("TICompeticiones"));
    exec("INSERT INTO competiciones (Nombre) VALUES ('Open')");
    EXPECT_EQ(sql("SELECT count(*) FROM competiciones"), "1");
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(BackupsWindow, ACompetitionGoesToAFileAndComesBackReplacingItOnlyWhenAsked) {
    exec("INSERT INTO competiciones (Nombre, Fecha, Lugar) VALUES ('Open de invierno', "
         "'2026-12-13', 'Piscina Norte')");
    exec("INSERT INTO participantes (id_comp, id_part, Nombre, Sexo) VALUES (1, 1, 'Ana', 'F'), "
         "(1, 2, 'Berta', 'F')");
    reloadCompetitions();
    click("BCompeticiones");
    const QString file = QString::fromStdString((dir.path() / "viaje.pelagor").string());
    answerFileDialog(file);
    click("BExportarCompeticion");
    ASSERT_TRUE(fs::exists(file.toStdString()));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Exportada la competición «Open de "
                                                         "invierno» a «")))
        << boxes.texts[0].toStdString();

    // Imported again here: it exists, so the user is asked; "No" keeps it as it is.
    exec("DELETE FROM participantes WHERE id_part = 2");
    boxes.texts.clear();
    boxes.reply = QMessageBox::No;
    answerFileDialog(file);
    click("BImportarCompeticion");
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Ya hay en esta carpeta de datos una "
                                                         "competición «Open de invierno»")));
    EXPECT_EQ(boxes.texts[1], QStringLiteral("No se ha importado nada."));
    EXPECT_EQ(sql("SELECT count(*) FROM participantes"), "1");

    // "Sí" replaces it, under the same id, after a backup.
    boxes.texts.clear();
    boxes.reply = QMessageBox::Yes;
    answerFileDialog(file);
    click("BImportarCompeticion");
    EXPECT_EQ(sql("SELECT group_concat(id || ':' || Nombre) FROM competiciones"),
              "1:Open de invierno");
    EXPECT_EQ(sql("SELECT group_concat(Nombre) FROM participantes"), "Ana,Berta");
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_EQ(boxes.texts.back(),
              QStringLiteral("Importada la competición «Open de invierno» con 2 participantes."));
    EXPECT_EQ(page(), QStringLiteral("TICompeticiones"));
    EXPECT_EQ(rows("GridCompeticiones"), 1);
    bool beforeImport = false;
    for (const auto& e : fs::directory_iterator("copias"))
        beforeImport = beforeImport ||
                       e.path().filename().string().find("antes-de-importar") != std::string::npos;
    EXPECT_TRUE(beforeImport);
}

} // namespace
} // namespace pelagor
