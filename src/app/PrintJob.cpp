// The print dialog and the print job.
#include "app/PrintJob.h"

#include "app/Messages.h"
#include "app/QtCanvas.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace pelagor {

namespace {

constexpr int kSheetResolution = 600;

std::function<bool(QPrinter&)>& dialogHandler() {
    static std::function<bool(QPrinter&)> handler;
    return handler;
}

// A sheet saved as PDF is offered in the data folder (the working directory, beside the
// competition's file and its exported lists) under the sheet's title; left to itself, Qt offers
// the home folder.
QString offeredPdfFile(const QString& title) {
    QString name = title.trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (name.isEmpty()) name = QStringLiteral("hoja");
    return QDir::current().absoluteFilePath(name + QStringLiteral(".pdf"));
}

// A printer that makes PDF files (all there is without printers) offers the file itself, in its
// print dialog and in the preview's save dialog. A real printer would turn into a PDF one if given
// a file name, so for it the print dialog's own file field is set when the dialog shows.
void offerDataFolder(QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty())
        printer.setOutputFileName(offeredPdfFile(printer.docName()));
}

class DataFolderOffer : public QObject {
public:
    explicit DataFolderOffer(QObject* watched) : mWatched(watched) {
        mWatched->installEventFilter(this);
    }
    ~DataFolderOffer() override { mWatched->removeEventFilter(this); }
    DataFolderOffer(const DataFolderOffer&) = delete;
    DataFolderOffer& operator=(const DataFolderOffer&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QPrintDialog*>(watched)) offerIn(*dialog);
        return QObject::eventFilter(watched, event);
    }
    static void offerIn(QPrintDialog& dialog) {
        if (!dialog.printer()->outputFileName().isEmpty()) return;
        if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
            field->setText(offeredPdfFile(dialog.printer()->docName()));
    }

private:
    QObject* mWatched;
};

bool choosePrinter(QPrinter& printer) {
    if (dialogHandler()) return dialogHandler()(printer);
    offerDataFolder(printer);
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("PD"));
    DataFolderOffer::offerIn(dialog);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

void setPrintDialogHandler(std::function<bool(QPrinter&)> handler) {
    dialogHandler() = std::move(handler);
}

void prepareSheetPrinter(QPrinter& printer) {
    if (printer.outputFormat() != QPrinter::PdfFormat) return;
    printer.setResolution(kSheetResolution);
    printer.setFullPage(true);
}

void drawOnPrinter(QPrinter& printer, const DrawSheet& draw) {
    QPainter painter;
    if (!painter.begin(&printer)) {
        const QString file = printer.outputFileName();
        throw std::runtime_error(file.isEmpty() ? std::string("No se pudo comenzar la impresión.")
                                                : "No se pudo escribir el archivo " +
                                                      file.toStdString() + ".");
    }
    try {
        QtCanvas canvas(painter, printer);
        draw(canvas);
    } catch (...) {
        painter.end(); // the printer is never left with an open job
        throw;
    }
    painter.end();
}

bool runPrintJob(const QString& title, const DrawSheet& draw,
                 QPageLayout::Orientation orientation) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    printer.setPageOrientation(orientation);
    if (!choosePrinter(printer)) return false;
    prepareSheetPrinter(printer);
    drawOnPrinter(printer, draw);
    return true;
}

bool previewSheet(QWidget* parent, const QString& title, const DrawSheet& draw,
                  QPageLayout::Orientation orientation) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    printer.setPageOrientation(orientation);
    prepareSheetPrinter(printer);
    offerDataFolder(printer);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("VistaPrevia"));
    // The print dialog that the preview opens is made on demand; it is caught when it shows.
    const DataFolderOffer offer(qApp);
    dialog.setWindowTitle(QStringLiteral("Vista previa: ") + title);
    // Room for the whole tool bar (print and page setup are at its end) and a legible page.
    const QSize room = dialog.screen()->availableSize();
    dialog.resize(std::min(900, room.width()), std::min(1000, room.height() * 9 / 10));
    // Called for the pages on screen and again when the user prints from the preview; the
    // print dialog may have turned the printer into a PDF file meanwhile.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&draw](QPrinter* target) {
                         try {
                             prepareSheetPrinter(*target);
                             drawOnPrinter(*target, draw);
                         } catch (...) {
                             // Qt's signal must not be left by an error.
                             reportExceptionLater(std::current_exception());
                         }
                     });
    return dialog.exec() == QDialog::Accepted;
}

} // namespace pelagor
