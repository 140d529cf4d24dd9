// The print dialog and the print job.
#include "app/PrintJob.h"

#include "app/Messages.h"
#include "app/QtCanvas.h"

#include <QApplication>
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

bool choosePrinter(QPrinter& printer) {
    if (dialogHandler()) return dialogHandler()(printer);
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("PD"));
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

bool runPrintJob(const QString& title, const DrawSheet& draw) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    if (!choosePrinter(printer)) return false;
    prepareSheetPrinter(printer);
    drawOnPrinter(printer, draw);
    return true;
}

bool previewSheet(QWidget* parent, const QString& title, const DrawSheet& draw) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    prepareSheetPrinter(printer);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("VistaPrevia"));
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
