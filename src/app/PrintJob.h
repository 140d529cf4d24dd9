// The one road to paper: the print dialog, then a print job that draws a sheet on a canvas over
// the chosen printer or PDF file and is ended whatever happens while drawing; and the print
// preview of a sheet.
#pragma once

#include "printing/Canvas.h"

#include <QPageLayout>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace pelagor {

using DrawSheet = std::function<void(printing::Canvas&)>;

// Shows the print dialog "PD" (a printer, or a PDF file); when the user confirms, prints the job
// `title` by running `draw`. Returns false when the user cancels. An error while drawing ends
// the job (what was drawn is printed) and is then let through. The page is upright unless
// `orientation` says otherwise (the diplomas are landscape).
bool runPrintJob(const QString& title, const DrawSheet& draw,
                 QPageLayout::Orientation orientation = QPageLayout::Portrait);

// Replaces the print dialog: the handler sets up the printer and returns whether to print. An
// empty function brings the dialog back. Tests send the job to a PDF file this way.
void setPrintDialogHandler(std::function<bool(QPrinter&)> handler);

// The sheets are laid out for a 600-dpi page: a PDF is made at that resolution over the whole
// sheet of paper, as a printer would print it. Other printers keep their own resolution.
void prepareSheetPrinter(QPrinter& printer);

// Draws on a printer that is not printing yet (one of runPrintJob's steps; also what a print
// preview's paintRequested calls), ending the job also when drawing fails.
void drawOnPrinter(QPrinter& printer, const DrawSheet& draw);

// Shows the sheet in the print preview window "VistaPrevia" (pages, zoom, page setup, print or
// save as PDF), drawn on the printer a print job would use. Returns true when the user printed
// from it. An error while drawing leaves the pages drawn so far and is shown to the user after
// the event that met it.
bool previewSheet(QWidget* parent, const QString& title, const DrawSheet& draw,
                  QPageLayout::Orientation orientation = QPageLayout::Portrait);

} // namespace pelagor
