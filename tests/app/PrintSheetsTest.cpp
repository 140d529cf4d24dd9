// The start list and the judges' sheet printed from the start-list page, to a PDF file through a
// replaced print dialog and read back with pdftotext and pdfinfo; and their print preview.
#include "ToolRunner.h"
#include "WindowFixture.h"

#include "app/PrintJob.h"
#include "core/Regional.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pelagor {
namespace {

using test::WindowFixture;

using test::runTool;

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Closes every print preview as soon as it is shown, noting its title and how many pages it
// drew; an unexpected preview therefore never blocks a test.
class PreviewCloser : public QObject {
public:
    PreviewCloser() {
        mTimer.setInterval(5);
        QObject::connect(&mTimer, &QTimer::timeout, this, [this] { close(); });
        mTimer.start();
    }
    struct Seen {
        QString title;
        int pages = 0;
    };
    std::vector<Seen> seen;

private:
    void close() {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        EXPECT_EQ(dialog->objectName(), QStringLiteral("VistaPrevia"));
        const auto* pages = dialog->findChild<QPrintPreviewWidget*>();
        seen.push_back({dialog->windowTitle(), pages ? pages->pageCount() : -1});
        dialog->reject();
    }
    QTimer mTimer;
};

// Competition "Copa Norte" with DIN and STA. Three athletes start in a different order in each
// discipline; `manyAthletes` gives a list of 120 in DIN instead.
class PrintSheets : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        setRegional(RegionalSettings{});
        setPrintDialogHandler([this](QPrinter& printer) {
            ++mDialogs;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setOutputFileName(mPdf);
            return mConfirm;
        });
        exec("insert into competiciones (Nombre) values ('Copa Norte');"
             "insert into Tipos_Apneas values (1, 'DIN'), (1, 'STA')");
    }
    void TearDown() override {
        setPrintDialogHandler({});
        WindowFixture::TearDown();
    }

    void threeAthletes() {
        exec("insert into participantes (id_comp, id_part, Nombre) values (1, 1, 'Ana'), "
             "(1, 2, 'Bea'), (1, 3, 'Carla');"
             "insert into marcas values (1, 1, 'DIN', 75, 0, 0), (1, 2, 'DIN', 50, 0, 0), "
             "(1, 3, 'DIN', 100, 0, 0), (1, 1, 'STA', NULL, 4, 5), (1, 2, 'STA', NULL, 5, 0), "
             "(1, 3, 'STA', NULL, 2, 10)");
    }
    // "Atleta 101" to "Atleta 220", announcing 1 to 120 metres: they start in that order.
    void manyAthletes() {
        for (int i = 1; i <= 120; ++i) {
            const std::string n = std::to_string(i);
            exec("insert into participantes (id_comp, id_part, Nombre) values (1, " + n + ", '" +
                 athlete(i) + "'); insert into marcas values (1, " + n + ", 'DIN', " + n +
                 ", 0, 0)");
        }
    }
    static std::string athlete(int i) { return "Atleta " + std::to_string(100 + i); }

    void openStartList(const char* code) {
        reloadCompetitions();
        click("BCompeticiones");
        selectRow("GridCompeticiones", 0);
        click("BStartList");
        auto* selector = find<QComboBox>("CBModalidadStartList");
        selector->setCurrentIndex(selector->findText(QString::fromLatin1(code)));
        QApplication::processEvents();
    }
    QString disciplineName(const char* code) {
        return u(sql(std::string("select Nombre from tipos_pruebas where Codigo = '") + code + "'")
                     .c_str());
    }

    QString info(const QString& key) const {
        const auto match = QRegularExpression(QStringLiteral("^%1:\\s*(.*)$").arg(key),
                                              QRegularExpression::MultilineOption)
                               .match(runTool(QStringLiteral("pdfinfo"), {mPdf}));
        return match.hasMatch() ? match.captured(1).trimmed() : QString();
    }
    int pages() const { return info(QStringLiteral("Pages")).toInt(); }
    QString text() const {
        return runTool(QStringLiteral("pdftotext"),
                       {QStringLiteral("-layout"), mPdf, QStringLiteral("-")});
    }

    QString mPdf = QString::fromStdString((dir.path() / "hoja.pdf").string());
    bool mConfirm = true;
    int mDialogs = 0;
    PreviewCloser previews;
};

TEST_F(PrintSheets, EachSheetPrintsTheListShownWithItsTitlesAndColumns) {
    threeAthletes();
    const struct {
        const char* button;
        const char* code;
        const char* jobTitle; // %1 is the discipline's name
        const char* heading;
        std::vector<const char*> columns;
        // The athletes in start order, each with the announced performance printed beside.
        std::vector<std::pair<const char*, const char*>> rows;
    } cases[] = {
        {"BImprimirSL",
         "DIN",
         "StartList_%1",
         "Start List %1",
         {"Nº", "Nombre", "Marca", "Calent.", "3 min.", "O.T."},
         {{"Bea", "50"}, {"Ana", "75"}, {"Carla", "100"}}},
        {"BImprimirSL",
         "STA",
         "StartList_%1",
         "Start List %1",
         {"Nº", "Nombre", "Tiempo", "Calent.", "3 min.", "O.T."},
         {{"Carla", "02:10"}, {"Ana", "04:05"}, {"Bea", "05:00"}}},
        {"BImprimirJueces",
         "DIN",
         "%1_Jueces",
         "Modalidad: %1",
         {"Nº", "Nombre", "M.A.", "M.R.", "Observaciones"},
         {{"Bea", "50"}, {"Ana", "75"}, {"Carla", "100"}}},
        {"BImprimirJueces",
         "STA",
         "%1_Jueces",
         "Modalidad: %1",
         {"Nº", "Nombre", "M.A.", "M.R.", "Observaciones"},
         {{"Carla", "02:10"}, {"Ana", "04:05"}, {"Bea", "05:00"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.code);
        QFile::remove(mPdf);
        openStartList(c.code);
        const QString name = disciplineName(c.code);
        click(c.button);

        EXPECT_EQ(info(QStringLiteral("Title")), u(c.jobTitle).arg(name));
        EXPECT_EQ(pages(), 1);
        const QString printed = text();
        qsizetype at = 0;
        QStringList expected = {QStringLiteral("Prueba: Copa Norte"), u(c.heading).arg(name)};
        for (const char* column : c.columns)
            expected << u(column);
        for (const QString& e : expected) {
            at = printed.indexOf(e, at);
            ASSERT_GE(at, 0) << e.toStdString() << " in\n" << printed.toStdString();
        }
        for (const auto& [athlete, announced] : c.rows) {
            at = printed.indexOf(u(athlete), at);
            ASSERT_GE(at, 0) << athlete << " in order in\n" << printed.toStdString();
            const QString line = printed.mid(at, printed.indexOf(u("\n"), at) - at);
            EXPECT_TRUE(line.contains(u(announced))) << line.toStdString();
        }
    }
    EXPECT_EQ(mDialogs, 4);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(PrintSheets, ALongListGoesOnOverPagesWithEveryAthleteOnceInOrder) {
    manyAthletes();
    openStartList("DIN");
    for (const char* button : {"BImprimirSL", "BImprimirJueces"}) {
        SCOPED_TRACE(button);
        QFile::remove(mPdf);
        click(button);
        const int count = pages();
        EXPECT_GT(count, 1);
        const QString printed = text();
        // Every page repeats the titles and the column titles.
        EXPECT_EQ(printed.count(QStringLiteral("Prueba: Copa Norte")), count);
        EXPECT_EQ(printed.count(QStringLiteral("Nombre")), count);
        qsizetype at = 0;
        for (int i = 1; i <= 120; ++i) {
            const QString name = QString::fromStdString(athlete(i));
            EXPECT_EQ(printed.count(name), 1) << athlete(i);
            at = printed.indexOf(name, at);
            ASSERT_GE(at, 0) << athlete(i) << " in order";
        }
    }
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(PrintSheets, CancellingThePrintDialogPrintsNothing) {
    threeAthletes();
    openStartList("DIN");
    mConfirm = false;
    click("BImprimirSL");
    click("BImprimirJueces");
    EXPECT_EQ(mDialogs, 2);
    EXPECT_FALSE(QFileInfo::exists(mPdf));
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(PrintSheets, WithoutADisciplineTheUserIsToldAndNoJobBegins) {
    // The page has not been opened: its selector holds no discipline.
    for (const char* button :
         {"BImprimirSL", "BImprimirJueces", "BVistaPreviaSL", "BVistaPreviaJueces"})
        click(button);
    EXPECT_EQ(boxes.texts, std::vector<QString>(4, u("No hay ninguna modalidad seleccionada.")));
    EXPECT_EQ(mDialogs, 0);
    EXPECT_TRUE(previews.seen.empty());
}

TEST_F(PrintSheets, ThePreviewDrawsEveryPageOfTheSheetAndPrintsNothing) {
    manyAthletes();
    openStartList("DIN");
    const QString name = disciplineName("DIN");
    const struct {
        const char* preview;
        const char* print;
        QString jobTitle;
    } cases[] = {{"BVistaPreviaSL", "BImprimirSL", u("StartList_") + name},
                 {"BVistaPreviaJueces", "BImprimirJueces", name + u("_Jueces")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preview);
        previews.seen.clear();
        click(c.preview);
        ASSERT_EQ(previews.seen.size(), 1u);
        EXPECT_EQ(previews.seen[0].title, u("Vista previa: ") + c.jobTitle);
        EXPECT_EQ(mDialogs, 0);
        // The preview shows the pages the printer gets.
        click(c.print);
        mDialogs = 0;
        EXPECT_EQ(previews.seen[0].pages, pages());
        EXPECT_GT(pages(), 1);
    }
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(PrintSheets, AnErrorWhileDrawingThePreviewIsShownAfterIt) {
    const bool printed = previewSheet(w, u("Fallo"), [](printing::Canvas& canvas) {
        canvas.drawText({200, 200, 2000, 300}, "Antes del fallo", printing::Align::Left);
        throw std::runtime_error("fallo al dibujar");
    });
    QApplication::processEvents();
    EXPECT_FALSE(printed);
    ASSERT_EQ(previews.seen.size(), 1u);
    EXPECT_EQ(previews.seen[0].pages, 1);
    EXPECT_EQ(boxes.texts, std::vector<QString>{u("fallo al dibujar")});
}

TEST_F(PrintSheets, ThePreviewButtonsSitBesideTheirPrintButtonsWithinTheWindow) {
    threeAthletes();
    openStartList("DIN");
    auto* bar = find<QWidget>("ToolBarStartListBase");
    const char* order[] = {"BCambiarStartList", "BImprimirSL",        "BVistaPreviaSL",
                           "BImprimirJueces",   "BVistaPreviaJueces", "BExportCSV",
                           "BExportarHorario"};
    int right = 0;
    for (const char* name : order) {
        auto* b = find<QPushButton>(name);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isVisible()) << name;
        EXPECT_GE(b->x(), right) << name << " overlaps the button before it";
        right = b->geometry().right() + 1;
        EXPECT_LE(right, bar->width()) << name << " runs past the window's edge";
    }
    // Buttons of fixed width that did not fit would have widened the window.
    EXPECT_EQ(w->width(), 766);
    EXPECT_LE(w->minimumSizeHint().width(), 766);
    EXPECT_EQ(w->BVistaPreviaSL->x(), w->BImprimirSL->geometry().right() + 1);
    EXPECT_EQ(w->BVistaPreviaJueces->x(), w->BImprimirJueces->geometry().right() + 1);
    EXPECT_EQ(w->BVistaPreviaSL->text(), u("Vista previa"));
    EXPECT_EQ(w->BVistaPreviaJueces->toolTip(), u("Vista previa de la hoja para Jueces"));
}

} // namespace
} // namespace pelagor
