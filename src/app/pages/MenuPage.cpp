// The menu page: the discipline catalogue, the competitions, the end of the program and the
// backups.
#include "app/TPrincipal.h"
#include "app/pages/PageLayout.h"

#include <QVBoxLayout>

namespace pelagor {

// Builds the menu page top to bottom: the three main buttons with fixed gaps between them, then a
// stretch, then the publishing panel and the backups button, and finally connects each button to
// its click handler.
void TPrincipal::buildMenuPage() {
    auto* layout = ui::pageColumn(TIMenu);
    BTiposPrueba = ui::button(TIMenu, "BTiposPrueba", "TIPOS DE PRUEBA", 0, 73, 16);
    BCompeticiones = ui::button(TIMenu, "BCompeticiones", "COMPETICIONES", 0, 73, 16);
    BTerminar = ui::button(TIMenu, "BTerminar", "TERMINAR", 0, 73, 16);
    BCopiasSeguridad = ui::button(TIMenu, "BCopiasSeguridad", "Copias de seguridad", 0, 40, 14);
    BCopiasSeguridad->setToolTip(
        ui::text("Las copias automáticas de los datos: ver, hacer una ahora o restaurar una"));
    layout->addSpacing(5);
    layout->addWidget(BTiposPrueba);
    layout->addSpacing(10);
    layout->addWidget(BCompeticiones);
    layout->addSpacing(73);
    layout->addWidget(BTerminar);
    // The stretch takes all the spare height, so the publishing panel and the backups button stay
    // at the foot of the page whatever its size.
    layout->addStretch(1);
    // buildPublishPanel adds its group box to this same layout, so it must be called after the
    // stretch and before the backups button for the panel to sit just above that button.
    buildPublishPanel(layout);
    layout->addWidget(BCopiasSeguridad);
    connect(BTiposPrueba, &QPushButton::clicked, this, &TPrincipal::BTiposPruebaClick);
    connect(BCompeticiones, &QPushButton::clicked, this, &TPrincipal::BCompeticionesClick);
    connect(BTerminar, &QPushButton::clicked, this, &TPrincipal::BTerminarClick);
    connect(BCopiasSeguridad, &QPushButton::clicked, this, &TPrincipal::BCopiasSeguridadClick);
}

} // namespace pelagor
