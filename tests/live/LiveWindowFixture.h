// The real main window over the competition of the result dialog's tests, publishing on the
// loopback only, with a result saved through the dialog as the desk saves it.
#pragma once

#include "app/ResultDialogFixture.h"

#include "dialogs/TfIntroResult.h"
#include "live/LivePublisher.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QThread>

#include <functional>

namespace pelagor::test {

class LiveWindowFixture : public ResultDialogFixture {
protected:
    void SetUp() override {
        // Never another address of this machine: only the loopback is to be reached here.
        qputenv("PELAGOR_PUBLICAR_DIRECCION", "127.0.0.1");
        ResultDialogFixture::SetUp();
    }

    // A port nobody listens on now.
    static int freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
        return probe.serverPort();
    }

    // Runs the window's events until `done` or `ms` pass; returns whether `done` came true.
    static bool pumpUntil(const std::function<bool()>& done, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        return true;
    }

    // Saves an OK result of `metres` for athlete `part` in `code` through the result dialog.
    void saveThroughDialog(const std::string& code, int part, double metres) {
        DM->cambiarModalidad(DM->QResultados, code);
        ASSERT_TRUE(DM->QResultados.locate("id_part", db::Value{std::int64_t{part}}));
        d->abrir(DM->QResultados, QStringLiteral("Modalidad"));
        d->RBOk->setChecked(true);
        d->NBMR->setValue(metres);
        d->save();
    }

    live::LivePublisher* publisher() { return w->publicador(); }
};

} // namespace pelagor::test
