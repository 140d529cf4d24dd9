// The print job to a PDF file through a replaced print dialog, read back with pdftotext and
// pdfinfo: the sheet's texts, the page count, cancelling, and a drawing that fails.
#include "ToolRunner.h"

#include "app/PrintJob.h"
#include "printing/Impresion.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelagor {
namespace {

using test::runTool;

std::string athlete(int i) {
    return "Atleta " + std::to_string(100 + i);
}

printing::StartListSheet startList(int athletes) {
    printing::StartListSheet sheet{"Open Pelagor", "DIN", "Dinámica", {}};
    for (int i = 1; i <= athletes; ++i)
        sheet.rows.push_back({std::to_string((i + 1) / 2), athlete(i), std::to_string(50 + i),
                              "00:00", "07:42", "08:27", "08:30"});
    return sheet;
}

class PrintJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        setPrintDialogHandler([this](QPrinter& printer) {
            ++mDialogs;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setOutputFileName(mPdf);
            return mConfirm;
        });
    }
    void TearDown() override { setPrintDialogHandler({}); }

    QString info(const QString& key) const {
        const auto match = QRegularExpression(QStringLiteral("^%1:\\s*(.*)$").arg(key),
                                              QRegularExpression::MultilineOption)
                               .match(runTool(QStringLiteral("pdfinfo"), {mPdf}));
        return match.hasMatch() ? match.captured(1).trimmed() : QString();
    }
    QString text() const {
        return runTool(QStringLiteral("pdftotext"),
                       {QStringLiteral("-layout"), mPdf, QStringLiteral("-")});
    }

    test::TempDir mDir;
    QString mPdf = QString::fromStdString((mDir.path() / "hoja.pdf").string());
    bool mConfirm = true;
    int mDialogs = 0;
};

TEST_F(PrintJobTest, PrintsASheetOnAnA4PageOf600Dots) {
    const auto sheet = startList(5);
    double pageWidth = 0;
    ASSERT_TRUE(runPrintJob(QString::fromStdString(printing::startListJobTitle(sheet)),
                            [&](printing::Canvas& canvas) {
                                pageWidth = canvas.pageWidth();
                                printing::imprimirStartList(canvas, sheet);
                            }));
    EXPECT_EQ(mDialogs, 1);
    // A4 is 595 points wide in the PDF: 4958 dots at 600 dpi, the large type of the sheets.
    EXPECT_NEAR(pageWidth, 4961, 5);
    EXPECT_EQ(info(QStringLiteral("Pages")), QStringLiteral("1"));
    EXPECT_EQ(info(QStringLiteral("Title")), QStringLiteral("StartList_Dinámica"));

    const QString printed = text();
    qsizetype at = 0;
    for (const QString& expected :
         {QStringLiteral("Prueba: Open Pelagor"), QStringLiteral("Start List Dinámica"),
          QStringLiteral("Nº"), QStringLiteral("Nombre"), QStringLiteral("Marca"),
          QStringLiteral("Calent."), QStringLiteral("3 min."), QStringLiteral("O.T.")}) {
        at = printed.indexOf(expected, at);
        EXPECT_GE(at, 0) << expected.toStdString() << " in\n" << printed.toStdString();
    }
    for (int i = 1; i <= 5; ++i) {
        at = printed.indexOf(QString::fromStdString(athlete(i)), at);
        EXPECT_GE(at, 0) << athlete(i);
    }
}

TEST_F(PrintJobTest, LongSheetGoesOnOverPagesWithEveryAthleteOnce) {
    const auto sheet = startList(120);
    ASSERT_TRUE(
        runPrintJob(QString::fromStdString(printing::judgesJobTitle(sheet)),
                    [&](printing::Canvas& canvas) { printing::imprimirJueces(canvas, sheet); }));
    const int pages = info(QStringLiteral("Pages")).toInt();
    EXPECT_GT(pages, 1);
    const QString printed = text();
    EXPECT_EQ(printed.count(QStringLiteral("Observaciones")), pages);
    qsizetype at = 0;
    for (int i = 1; i <= 120; ++i) {
        const QString name = QString::fromStdString(athlete(i));
        EXPECT_EQ(printed.count(name), 1) << athlete(i);
        at = printed.indexOf(name, at);
        EXPECT_GE(at, 0) << athlete(i) << " in order";
    }
}

TEST_F(PrintJobTest, CancellingTheDialogPrintsNothing) {
    mConfirm = false;
    bool drawn = false;
    EXPECT_FALSE(runPrintJob(QStringLiteral("StartList_Dinámica"),
                             [&](printing::Canvas&) { drawn = true; }));
    EXPECT_EQ(mDialogs, 1);
    EXPECT_FALSE(drawn);
    EXPECT_FALSE(QFileInfo::exists(mPdf));
}

TEST_F(PrintJobTest, WithoutAHandlerThePrintDialogPDIsShown) {
    setPrintDialogHandler({});
    QString shown;
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            shown = dialog->objectName();
            dialog->close();
        }
    });
    bool drawn = false;
    EXPECT_FALSE(runPrintJob(QStringLiteral("StartList_Dinámica"),
                             [&](printing::Canvas&) { drawn = true; }));
    EXPECT_EQ(shown, QStringLiteral("PD"));
    EXPECT_FALSE(drawn);
}

TEST_F(PrintJobTest, DrawingThatFailsEndsTheJobAndLetsTheErrorThrough) {
    const auto failing = [](printing::Canvas& canvas) {
        canvas.setFontSize(72);
        canvas.drawText({200, 200, 2000, 300}, "Antes del fallo", printing::Align::Left);
        throw std::runtime_error("fallo al dibujar");
    };
    EXPECT_THROW(runPrintJob(QStringLiteral("Fallo"), failing), std::runtime_error);
    // The job was ended: the file is a whole PDF holding what was drawn.
    EXPECT_EQ(info(QStringLiteral("Pages")), QStringLiteral("1"));
    EXPECT_TRUE(text().contains(QStringLiteral("Antes del fallo")));

    // And the next job prints as usual.
    const auto sheet = startList(1);
    EXPECT_TRUE(runPrintJob(QStringLiteral("Otra"), [&](printing::Canvas& canvas) {
        printing::imprimirStartList(canvas, sheet);
    }));
    EXPECT_TRUE(text().contains(QString::fromStdString(athlete(1))));
}

} // namespace
} // namespace pelagor
