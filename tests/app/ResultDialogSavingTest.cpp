// The result dialog saving what it shows: text still being typed when "&Guardar" is pressed,
// typing left in the dialog when the main window closes, and outcomes stored by other programs
// as text or as non-whole numbers.
#include "ResultDialogFixture.h"

#include "core/Regional.h"
#include "dialogs/TfIntroResult.h"
#include "support/OtherProcess.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>

#include <functional>

namespace pelagor {
namespace {

class ResultDialogSaving : public test::ResultDialogFixture {
protected:
    // A result row announced at 75 m and 5 min; `values` are Unidades, Penal, Puntos,
    // Observaciones and Resultado, as SQL.
    void result(const std::string& code, int part, const std::string& values) {
        insertResult(code, part, "75, 300, " + values);
    }
    void openOn(const std::string& code, int part) {
        DM->actualizar();
        DM->cambiarModalidad(DM->QResultados, code);
        ASSERT_TRUE(DM->QResultados.locate("id_part", db::Value{std::int64_t{part}}));
        d->abrir(DM->QResultados, QStringLiteral("Modalidad"));
        QApplication::processEvents();
        ASSERT_TRUE(d->isVisible());
        QApplication::setActiveWindow(d);
    }
    // Types into a box and leaves the cursor in it: the box has not taken the text yet.
    static void typeInto(QAbstractSpinBox* box, const char* text) {
        box->setFocus(Qt::TabFocusReason); // a time editor starts on its first section
        if (!qobject_cast<QTimeEdit*>(box)) box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(text));
        QApplication::processEvents();
    }
    void waitUntilHidden(QWidget* widget) {
        for (int i = 0; i < 100 && widget->isVisible(); ++i)
            QTest::qWait(10);
    }
};

TEST_F(ResultDialogSaving, EveryWayOfPressingGuardarSavesWhatTheBoxesShow) {
    result("DIN", 1, "0, 0, 0, NULL, 1");
    result("STA", 1, "0, 0, 0, NULL, 1");
    const struct {
        const char* name;
        std::function<void(TfIntroResult&, QWidget* box)> press;
    } ways[] = {
        {"access key Alt+G",
         [](TfIntroResult&, QWidget* box) { QTest::keyClick(box, Qt::Key_G, Qt::AltModifier); }},
        {"a click that takes no focus", [](TfIntroResult& f, QWidget*) { f.BOK->click(); }},
        {"Enter", [](TfIntroResult&, QWidget* box) { QTest::keyClick(box, Qt::Key_Return); }},
    };
    const struct {
        const char* code;
        QAbstractSpinBox* (*box)(TfIntroResult&);
        const char* typed;
        std::string expected;
    } boxesTyped[] = {
        {"DIN", [](TfIntroResult& f) -> QAbstractSpinBox* { return f.NBMR; }, "70.5",
         "70.5,1,0.0,0.0,NULL"},
        {"DIN", [](TfIntroResult& f) -> QAbstractSpinBox* { return f.NBPenal; }, "3",
         "0.0,1,3.0,0.0,NULL"},
        {"DIN", [](TfIntroResult& f) -> QAbstractSpinBox* { return f.NBPtos; }, "12.25",
         "0.0,1,0.0,12.25,NULL"},
        {"STA", [](TfIntroResult& f) -> QAbstractSpinBox* { return f.TEMR; }, "0610",
         "370.0,1,0.0,0.0,NULL"},
    };
    for (const auto& way : ways)
        for (const auto& c : boxesTyped) {
            SCOPED_TRACE(std::string(way.name) + " " + c.code + " " + c.typed);
            exec("update resultados set Unidades = 0, Penal = 0, Puntos = 0");
            openOn(c.code, 1);
            QAbstractSpinBox* box = c.box(*d);
            typeInto(box, c.typed);
            way.press(*d, box);
            waitUntilHidden(d);
            EXPECT_FALSE(d->isVisible());
            EXPECT_EQ(stored(c.code, 1), c.expected);
        }
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ResultDialogSaving, ClosingTheWindowAsksAboutTypingLeftInTheDialog) {
    result("DIN", 1, "40, 0, 0, 'nota', 1");
    const std::string before = stored("DIN", 1);
    const struct {
        QMessageBox::StandardButton answer;
        bool windowCloses;
        std::string expected;
    } answers[] = {
        {QMessageBox::Cancel, false, before},
        {QMessageBox::Discard, true, before},
        {QMessageBox::Save, true, "40.0,1,0.0,12.0,'nota'"},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.answer);
        if (!w->isVisible()) w->show();
        boxes.texts.clear();
        boxes.reply = a.answer;
        openOn("DIN", 1);
        typeInto(d->NBPtos, "12"); // the cursor is still in the box
        EXPECT_EQ(w->close(), a.windowCloses);
        QApplication::processEvents();
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], QStringLiteral("Hay cambios sin guardar en el resultado de "
                                                 "«Ana».\n¿Desea guardarlos antes de salir?"));
        EXPECT_EQ(stored("DIN", 1), a.expected);
        EXPECT_EQ(d->isVisible(), !a.windowCloses);
        if (!a.windowCloses) {
            EXPECT_EQ(d->NBPtos->text(), QStringLiteral("12"));
        }
    }

    // Nothing changed, or the dialog closed: nothing to ask.
    for (bool leaveOpen : {true, false}) {
        w->show();
        boxes.texts.clear();
        openOn("DIN", 1);
        d->EObservaciones->setText(QStringLiteral("nota"));
        if (!leaveOpen) {
            d->NBPtos->setValue(99);
            d->Bcancelar->click();
        }
        EXPECT_TRUE(w->close());
        EXPECT_TRUE(boxes.texts.empty());
    }
}

TEST_F(ResultDialogSaving, AnOutcomeStoredAsTextOrFractionReadsAsNpAndIsKeptUnlessChanged) {
    const struct {
        const char* stored; // Resultado as SQL
        const char* checked;
        const char* quoted; // as the file keeps it
    } cases[] = {
        {"'OK'", "RBNp", "'OK'"}, {"1.5", "RBNp", "1.5"},   {"7", "RBNp", "7"},
        {"-1", "RBNp", "-1"},     {"1", "RBOk", "1"},       {"1.0", "RBOk", "1"},
        {"0", "RBBo", "0"},       {"NULL", "RBBo", "NULL"}, {"''", "RBBo", "''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        exec("delete from resultados");
        result("DIN", 1, std::string("40, 0, 0, NULL, ") + c.stored);
        openOn("DIN", 1);
        EXPECT_TRUE(d->findChild<QRadioButton*>(QString::fromLatin1(c.checked))->isChecked());
        EXPECT_EQ(d->NBMR->isEnabled(), std::string(c.checked) == "RBOk");
        // A remark saved alone leaves the outcome as the file has it.
        d->EObservaciones->setText(QStringLiteral("tarjeta"));
        d->BOK->click();
        QApplication::processEvents();
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(stored("DIN", 1), std::string("40.0,") + c.quoted + ",0.0,0.0,'tarjeta'");
        // A chosen outcome is written as its code.
        openOn("DIN", 1);
        d->RBBo->click();
        d->BOK->click();
        QApplication::processEvents();
        EXPECT_EQ(sql("select quote(Resultado) from resultados"), "0");
    }
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ResultDialogSaving, NumbersStoredAsTextOpenAndAreKeptUnlessChanged) {
    result("DIN", 1, "'unos 40', 'sin', 'n/d', NULL, 1");
    openOn("DIN", 1);
    EXPECT_EQ(d->NBMR->value(), 0);
    d->EObservaciones->setText(QStringLiteral("tarjeta"));
    d->BOK->click();
    QApplication::processEvents();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(stored("DIN", 1), "'unos 40',1,'sin','n/d','tarjeta'");
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ResultDialogSaving, TheResultsPageShowsRowsWithForeignOutcomes) {
    exec("insert into marcas values (1, 1, 'DIN', 75, 0, 0), (1, 2, 'DIN', 60, 0, 0)");
    result("DIN", 1, "40, 0, 0, NULL, 'OK'");
    result("DIN", 2, "50, 0, 0, NULL, 1.5");
    click("BCompeticiones");
    click("BResultados");
    EXPECT_EQ(page(), QStringLiteral("TIResultados"));
    EXPECT_EQ(rows("GridResultados"), 2);
    click("RBOrdenResultado");
    EXPECT_EQ(rows("GridResultados"), 2);
    selectRow("GridResultados", 0);
    click("bResultadoEditar");
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->RBNp->isChecked());
    d->Bcancelar->click();
    EXPECT_TRUE(boxes.texts.empty());
}

// A second copy of the program enters the result while this copy's dialog shows the row as it
// was: a remark typed here keeps the other copy's outcome and mark, and a mark typed here over
// the other copy's is refused with the value the file holds now.
TEST_F(ResultDialogSaving, AStaleDialogNeverOverwritesAnotherCopysResult) {
    result("DIN", 1, "NULL, NULL, NULL, NULL, NULL");
    openOn("DIN", 1);
    EXPECT_TRUE(d->RBBo->isChecked());
    auto otherCopyEnters = [](const char* metres) {
        return test::runOtherCopy([metres] {
            db::Connection other;
            other.setDatabase(kDatabaseFileName);
            other.exec(std::string("update resultados set Resultado = 1, Unidades = ") + metres +
                       " where id_part = 1");
            return std::string("ok");
        });
    };
    ASSERT_EQ(otherCopyEnters("110"), "ok");
    d->EObservaciones->setText(QStringLiteral("tarjeta blanca"));
    d->BOK->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(stored("DIN", 1), "110.0,1,NULL,NULL,'tarjeta blanca'");
    EXPECT_TRUE(boxes.texts.empty());

    openOn("DIN", 1);
    ASSERT_EQ(otherCopyEnters("120"), "ok");
    typeInto(d->NBMR, "100");
    d->BOK->click();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("Otra copia de Pelagor")) &&
                boxes.texts[0].contains(QStringLiteral("«120»")))
        << boxes.texts[0].toStdString();
    EXPECT_TRUE(d->isVisible()); // the typing stays in the dialog
    EXPECT_EQ(stored("DIN", 1), "120.0,1,NULL,NULL,'tarjeta blanca'");
    d->Bcancelar->click();
}

// Saved by its key while the page shows another discipline, a result records its history like
// any other save.
TEST_F(ResultDialogSaving, ASaveByKeyRecordsTheHistoryToo) {
    result("DIN", 1, "NULL, NULL, NULL, NULL, NULL");
    openOn("DIN", 1);
    DM->cambiarModalidad(DM->QResultados, "STA");
    d->RBOk->click();
    typeInto(d->NBMR, "100");
    d->BOK->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(sql("select campo || ':' || ifnull(anterior, '-') || '>' || nuevo from "
                  "historial_resultados order by rowid"),
              "Resultado:->1;Unidades:->100.0");
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
} // namespace pelagor
