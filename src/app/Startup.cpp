// Start of the program.
#include "app/Startup.h"

#include "app/AutoBackup.h"
#include "app/Messages.h"
#include "app/TPrincipal.h"
#include "core/Regional.h"
#include "data/TDM.h"
#include "db/Busy.h"
#include "db/Connection.h"
#include "dialogs/TfIntroResult.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include <memory>

namespace pelagor {

namespace {

// These own the main window, the data module and the backups. The globals Principal, DM and
// gAutoBackup point into them and are cleared together with them.
std::unique_ptr<TPrincipal> gPrincipal;
std::unique_ptr<TDM> gDataModule;
std::unique_ptr<AutoBackup> gBackups;

// The time separator is the first non-letter in the short time format, for example ":" in "HH:mm".
// If the format has none, the default in RegionalSettings stays.
RegionalSettings regionalFromSystem() {
    const QLocale locale = QLocale::system();
    RegionalSettings r;
    r.decimalSeparator = locale.decimalPoint().toStdString();
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    for (const QChar c : shortTime)
        if (!c.isLetter()) {
            r.timeSeparator = QString(c).toStdString();
            break;
        }
    r.shortDateFormat = locale.dateFormat(QLocale::ShortFormat).toStdString();
    const QString longTime = locale.timeFormat(QLocale::LongFormat);
    r.longTimeLeadingZero =
        longTime.startsWith(QStringLiteral("HH")) || longTime.startsWith(QStringLiteral("hh"));
    return r;
}

// Without a primary screen the window keeps its position.
void centre(QWidget* w) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

} // namespace

// Regional settings come first, then the main window, so that it exists to show errors. Only the
// SQLite check, the busy handler and the data module are inside the try. On an error there,
// everything made so far is torn down and false is returned.
bool createApplicationObjects() {
    setRegional(regionalFromSystem());
    gPrincipal = std::make_unique<TPrincipal>();
    Principal = gPrincipal.get();
    try {
        db::checkSqliteVersion();
        // Qt stacks override cursors, so each busy=true call must be matched by one busy=false to
        // get the normal cursor back.
        db::setBusyHandler([](bool busy) {
            if (busy)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QApplication::restoreOverrideCursor();
        });
        gDataModule = std::make_unique<TDM>();
        DM = gDataModule.get();
        DM->showMessage = [](const std::string& text) { showMessage(qs(text)); };
        Principal->bindData(*DM);
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()) + QStringLiteral("\n\nEl programa se cerrará."));
        destroyApplicationObjects();
        return false;
    }
    // It is made as a child of the main window and kept hidden until it is needed.
    fIntroResult = new TfIntroResult(Principal);
    fIntroResult->hide();
    centre(Principal);
    Principal->show();
    // The start's backup, once the window is there to say that it failed.
    gBackups = std::make_unique<AutoBackup>(QDir::currentPath().toStdString(), Principal);
    gAutoBackup = gBackups.get();
    gAutoBackup->atStart();
    return true;
}

// fIntroResult is only cleared here: as a child of the main window, Qt deletes it when gPrincipal
// is reset. The busy handler is removed last, after the data module is gone.
void destroyApplicationObjects() {
    // The window and its bindings go before the datasets they listen to.
    fIntroResult = nullptr;
    gAutoBackup = nullptr;
    gBackups.reset();
    gPrincipal.reset();
    Principal = nullptr;
    gDataModule.reset();
    DM = nullptr;
    db::setBusyHandler(nullptr);
}

} // namespace pelagor
