// Runs a program of the system (pdftotext, pdfinfo, pdftoppm) and gives its standard output;
// empty when it fails or takes over half a minute.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace pelagor::test {

inline QString runTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace pelagor::test
