// The menu page's publishing: off at start, on with its address and QR code, a port in use or
// a bad port from the command line said in Spanish, the poster, and a save in the window that
// the pages follow.
#include "LiveWindowFixture.h"

#include "HttpClient.h"

#include "app/PrintJob.h"

#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>

namespace pelagor {
namespace {

class PublishPanel : public test::LiveWindowFixture {};

// The widget checks use ASSERT so that the test stops on a missing widget before any of the
// pointers below is dereferenced.
TEST_F(PublishPanel, OffAtStartThenTheSwitchPublishesAndStopsWithItsAddressAndQrCode) {
    auto* on = find<QCheckBox>("CBPublicar");
    auto* port = find<QSpinBox>("SEPuertoPublicar");
    auto* address = find<QLabel>("LDireccionPublicar");
    auto* qr = find<QLabel>("LQRPublicar");
    auto* poster = find<QPushButton>("BImprimirCartel");
    ASSERT_TRUE(on && port && address && qr && poster);
    EXPECT_TRUE(find<QWidget>("GBPublicar")->isAncestorOf(on));
    EXPECT_FALSE(on->isChecked());
    EXPECT_FALSE(poster->isEnabled());
    EXPECT_EQ(address->text(), QStringLiteral("No se publica."));

    const int chosen = freePort();
    port->setValue(chosen);
    on->click();
    ASSERT_TRUE(on->isChecked());
    // boxes.texts collects every message shown, so an empty list means publishing raised no
    // message at all.
    EXPECT_TRUE(boxes.texts.empty());
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(chosen);
    EXPECT_TRUE(address->text().endsWith(url)) << address->text().toStdString();
    ASSERT_FALSE(qr->pixmap().isNull());
    EXPECT_EQ(qr->pixmap().width(), qr->pixmap().height());
    EXPECT_TRUE(poster->isEnabled());
    // The port can't be edited while publishing is on. It is enabled again once the switch is
    // turned off.
    EXPECT_FALSE(port->isEnabled());
    // A real HTTP request on the chosen port must get a 200 page that contains "Copa".
    const test::HttpAnswer page = test::request(std::uint16_t(chosen), "GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Copa"), std::string::npos);

    on->click();
    EXPECT_FALSE(on->isChecked());
    // A result of -1 from connectLoopback means the connection was refused. That shows the second
    // click closed the listening socket and did more than clear the check box.
    EXPECT_EQ(test::connectLoopback(std::uint16_t(chosen)), -1);
    EXPECT_EQ(address->text(), QStringLiteral("No se publica."));
    EXPECT_TRUE(port->isEnabled());
}

TEST_F(PublishPanel, APortInUseIsSaidAndTheSwitchGoesBackOff) {
    // Listening on port 0 lets the system pick a free port. The port stays busy for the whole
    // test, so publishing on it has to fail.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress(QHostAddress::LocalHost), 0));
    find<QSpinBox>("SEPuertoPublicar")->setValue(taken.serverPort());
    find<QCheckBox>("CBPublicar")->click();
    EXPECT_FALSE(find<QCheckBox>("CBPublicar")->isChecked());
    // The failure must show exactly one message, and that message must name the busy port.
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].contains(
        QStringLiteral("El puerto %1 ya está en uso").arg(taken.serverPort())))
        << boxes.texts[0].toStdString();
}

TEST_F(PublishPanel, TheCommandLinePortIsCheckedThenPublishedOrSaidWhyNot) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress(QHostAddress::LocalHost), 0));
    // Each refused text is paired with the fragment its message must contain: a word instead of a
    // number, numbers above and below the valid range, and the port held by the listener above.
    const struct {
        std::string text;
        const char* said;
    } refused[] = {
        {"ocho", "no es un número"},
        {"70000", "fuera del intervalo"},
        {"0", "fuera del intervalo"},
        {std::to_string(taken.serverPort()), "ya está en uso"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.text);
        // The list is cleared on each pass, so the size check counts only the message for this
        // text.
        boxes.texts.clear();
        EXPECT_FALSE(w->publicarDesdeLineaDeOrdenes(r.text));
        EXPECT_FALSE(find<QCheckBox>("CBPublicar")->isChecked());
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_TRUE(boxes.texts[0].contains(QString::fromUtf8(r.said)))
            << boxes.texts[0].toStdString();
    }
    boxes.texts.clear();
    const int port = freePort();
    // A free port given as text is accepted: the call returns true, the switch turns on, the spin
    // box takes the number and no message is shown.
    EXPECT_TRUE(w->publicarDesdeLineaDeOrdenes(std::to_string(port)));
    EXPECT_TRUE(find<QCheckBox>("CBPublicar")->isChecked());
    EXPECT_EQ(find<QSpinBox>("SEPuertoPublicar")->value(), port);
    EXPECT_TRUE(boxes.texts.empty());
    // Closing the program stops the server.
    destroyApplicationObjects();
    // The refused connection after teardown shows that the server did not outlive the application
    // objects.
    EXPECT_EQ(test::connectLoopback(std::uint16_t(port)), -1);
    // The objects are rebuilt here, so the test ends with them in place, as it began.
    ASSERT_TRUE(createApplicationObjects());
    // The old value dates from before the rebuild, so it is taken again from Principal.
    w = Principal;
}

TEST_F(PublishPanel, ThePosterPrintsOnOnePageWithTheAddress) {
    const QString pdf = QString::fromStdString((dir.path() / "cartel.pdf").string());
    // The handler replaces the interactive print dialog and sends the output to a PDF file in the
    // test's directory.
    setPrintDialogHandler([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    const int port = freePort();
    ASSERT_TRUE(w->publicar(port));
    click("BImprimirCartel");
    // The handler is cleared right after the click, before any assertion can end the test, so it
    // does not carry over to other tests.
    setPrintDialogHandler({});
    QProcess info;
    // pdfinfo and pdftotext are the Poppler command-line tools, and each one gets ten seconds to
    // finish.
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(10000));
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput())
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(10000));
    const QString shown = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(shown.contains(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    EXPECT_TRUE(shown.contains(QStringLiteral("Resultados en directo")));
}

TEST_F(PublishPanel, ASaveInTheWindowReachesThePagesAndTypingDoesNot) {
    // A result row for participant 1 exists before publishing, yet the first results page must not
    // show "Ana". Only the save below makes the name appear.
    insertResult("DIN", 1, "75, 0, 0, 0, 0, NULL, NULL");
    DM->actualizar();
    const int port = freePort();
    ASSERT_TRUE(w->publicar(port));
    const auto results = [&] { return test::request(std::uint16_t(port), "GET", "/resultados"); };
    EXPECT_EQ(results().body.find("Ana"), std::string::npos);

    // Typed in the dialog but not saved: not published.
    DM->cambiarModalidad(DM->QResultados, "DIN");
    ASSERT_TRUE(DM->QResultados.locate("id_part", db::Value{std::int64_t{1}}));
    d->abrir(DM->QResultados, QStringLiteral("Dinámica"));
    d->RBOk->setChecked(true);
    d->NBMR->setValue(81.5);
    // The condition never holds, so this simply runs the event loop for 300 ms. That gives any
    // stray update time to reach the pages before the check.
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(results().body.find("Ana"), std::string::npos);

    // The version is read before the save. Waiting up to 2 s for it to grow ties the page check to
    // a new snapshot instead of a fixed sleep.
    const std::uint64_t before = publisher()->store().version();
    d->save();
    ASSERT_TRUE(pumpUntil([&] { return publisher()->store().version() > before; }, 2000));
    const std::string page = results().body;
    EXPECT_NE(page.find("Ana"), std::string::npos);
    // The 81.5 typed into the dialog is published with two decimals.
    EXPECT_NE(page.find("81.50"), std::string::npos);

    // A row written behind the window's back (another copy) is seen by the watch.
    exec("update resultados set Observaciones = 'Otra copia' where id_part = 1");
    ASSERT_TRUE(
        pumpUntil([&] { return results().body.find("Otra copia") != std::string::npos; }, 2500));
}

} // namespace
} // namespace pelagor
