// The menu page's "Publicar en la red local": the switch, the port, the address with its QR
// code while publishing, and the poster for the pool's wall.
#include "app/Messages.h"
#include "app/PrintJob.h"
#include "app/TPrincipal.h"
#include "app/pages/PageLayout.h"
#include "core/CommandLine.h"
#include "data/TDM.h"
#include "live/LivePublisher.h"
#include "live/Poster.h"
#include "live/QrCode.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace pelagor {

namespace {

// The port the spin box proposes until the user changes it or publicar sets another one.
constexpr int kDefaultPort = 8080;

// Paints one black square of modulePixels per dark module, shifted by four modules so that a white
// border surrounds the code. For example, size 25 at 4 pixels gives a side of (25 + 8) * 4 = 132,
// and module (0, 0) fills the square starting at (16, 16).
QPixmap qrPixmap(const live::QrCode& code, int modulePixels) {
    const int side = (code.size + 8) * modulePixels; // four light modules around it
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code.size; ++y)
        for (int x = 0; x < code.size; ++x)
            if (code.at(x, y))
                painter.fillRect((x + 4) * modulePixels, (y + 4) * modulePixels, modulePixels,
                                 modulePixels, Qt::black);
    // Painting is ended before the image is turned into a pixmap.
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

// Builds the group box on the menu page. The switch, port, address and poster button take the
// first two columns, one per row, and the QR label spans all four rows in a third column. The
// final showPublishing call makes the controls match a publisher that may already be running.
void TPrincipal::buildPublishPanel(QVBoxLayout* layout) {
    GBPublicar = new QGroupBox(ui::text("Resultados en directo"), TIMenu);
    GBPublicar->setObjectName(ui::name("GBPublicar"));
    auto* grid = new QGridLayout(GBPublicar);
    CBPublicar = new QCheckBox(ui::text("Publicar en la red local"), GBPublicar);
    CBPublicar->setObjectName(ui::name("CBPublicar"));
    CBPublicar->setChecked(false);
    CBPublicar->setToolTip(ui::text("Resultados, orden de salida y clasificación, de solo "
                                    "lectura, para los móviles de la piscina"));
    auto* portLabel = new QLabel(ui::text("Puerto:"), GBPublicar);
    SEPuertoPublicar = new QSpinBox(GBPublicar);
    SEPuertoPublicar->setObjectName(ui::name("SEPuertoPublicar"));
    // The range keeps every value inside quint16, which is the type publicar casts the port to.
    SEPuertoPublicar->setRange(1, 65535);
    SEPuertoPublicar->setValue(kDefaultPort);
    portLabel->setBuddy(SEPuertoPublicar);
    LDireccionPublicar = new QLabel(GBPublicar);
    LDireccionPublicar->setObjectName(ui::name("LDireccionPublicar"));
    LDireccionPublicar->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LQRPublicar = new QLabel(GBPublicar);
    LQRPublicar->setObjectName(ui::name("LQRPublicar"));
    BImprimirCartel = new QPushButton(ui::text("Imprimir cartel"), GBPublicar);
    BImprimirCartel->setObjectName(ui::name("BImprimirCartel"));
    grid->addWidget(CBPublicar, 0, 0, 1, 2);
    grid->addWidget(portLabel, 1, 0);
    grid->addWidget(SEPuertoPublicar, 1, 1);
    grid->addWidget(LDireccionPublicar, 2, 0, 1, 2);
    grid->addWidget(BImprimirCartel, 3, 0, 1, 2);
    grid->addWidget(LQRPublicar, 0, 2, 4, 1);
    layout->addWidget(GBPublicar);
    connect(CBPublicar, &QCheckBox::clicked, this, &TPrincipal::CBPublicarClick);
    connect(BImprimirCartel, &QPushButton::clicked, this, &TPrincipal::BImprimirCartelClick);
    showPublishing();
}

// Derives everything from the publisher's state: with no publisher, or one not publishing, the
// panel shows "No se publica." and hides the QR.
void TPrincipal::showPublishing() {
    const bool on = mPublisher && mPublisher->isPublishing();
    {
        // The check box is set under a signal blocker, so matching it to the publisher emits none
        // of its signals.
        const QSignalBlocker quiet(CBPublicar);
        CBPublicar->setChecked(on);
    }
    // The port can only be changed while stopped, and the poster can only be printed while
    // publishing.
    SEPuertoPublicar->setEnabled(!on);
    BImprimirCartel->setEnabled(on);
    if (!on) {
        LDireccionPublicar->setText(ui::text("No se publica."));
        LQRPublicar->clear();
        LQRPublicar->hide();
        return;
    }
    const std::string url = mPublisher->url();
    LDireccionPublicar->setText(ui::text("Abra en el móvil: ") + qs(url));
    // The QR encodes the same URL that the label shows, drawn at 4 pixels per module.
    LQRPublicar->setPixmap(qrPixmap(live::encodeQr(url), 4));
    LQRPublicar->show();
}

// Returns false at once when there is no DM. Otherwise it creates the publisher on first use and
// reuses it on later starts, and it shows the port in the spin box, so a port given on the command
// line appears there too. start returns an empty string on success and the problem text on
// failure. The panel is refreshed in both cases before any message is shown.
bool TPrincipal::publicar(int port) {
    if (!DM) return false;
    if (!mPublisher) mPublisher = std::make_shared<live::LivePublisher>(*DM);
    SEPuertoPublicar->setValue(port);
    const std::string problem =
        mPublisher->start(live::publishAddress(), static_cast<quint16>(port));
    showPublishing();
    if (!problem.empty()) showMessage(qs(problem));
    return problem.empty();
}

// parsePort fills problem when the text is not a usable port. In that case nothing is started and
// the reason is shown.
bool TPrincipal::publicarDesdeLineaDeOrdenes(const std::string& portText) {
    std::string problem;
    const std::optional<int> port = parsePort(portText, problem);
    if (!port) {
        showMessage(qs("No se publica en la red local: " + problem));
        return false;
    }
    return publicar(*port);
}

// Ticking the box starts publishing on the spin box's port, and unticking it stops an existing
// publisher. Because showPublishing runs afterwards, a start that fails leaves the box unticked
// again.
void TPrincipal::CBPublicarClick() {
    guarded([&] {
        if (CBPublicar->isChecked())
            publicar(SEPuertoPublicar->value());
        else if (mPublisher)
            mPublisher->stop();
        showPublishing();
    });
}

// Does nothing unless publishing. The URL and its QR code are computed once before the print job,
// and the competition name is empty when there is no DM.
void TPrincipal::BImprimirCartelClick() {
    guarded([&] {
        if (!mPublisher || !mPublisher->isPublishing()) return;
        const std::string url = mPublisher->url();
        const std::string competition = DM ? DM->currentCompetitionName() : std::string();
        const live::QrCode code = live::encodeQr(url);
        runPrintJob(ui::text("Cartel de resultados en directo"), [&](printing::Canvas& canvas) {
            live::imprimirCartel(canvas, competition, url, code);
        });
    });
}

} // namespace pelagor
