// The start-list parameter page: the eight timing values of the discipline shown on the
// start-list page, their loading from and saving to StartList.ini, and "Aplicar cambios".
#include "app/FieldDelegate.h"
#include "app/Messages.h"
#include "app/TPrincipal.h"
#include "app/pages/PageLayout.h"
#include "core/IniFile.h"
#include "core/StartListParams.h"
#include "core/Text.h"
#include "data/TDM.h"

#include <QGridLayout>
#include <QSpinBox>
#include <QTime>
#include <QTimeEdit>

#include <initializer_list>

namespace pelagor {

namespace {

const char* const kStartListIniFile = "StartList.ini";

// The parameter file in the working directory, by its full path so that messages name it.
std::string startListIniPath() {
    return dataFolderFile(kStartListIniFile);
}

// Times and durations are shown as a time of day: a duration of 0:45 is QTime(0, 45).
QTime toQTime(TimeMs value) {
    return QTime(0, 0).addMSecs(static_cast<int>(value));
}
TimeMs fromQTime(const QTime& time) {
    return QTime(0, 0).msecsTo(time);
}

// A box of whole numbers. Like every number editor of the program it shows no grouping, so a
// "." or "," typed in it is a decimal point, not a thousands separator ("2.5" is never 25): the
// text is kept while typing and its whole part taken when the box is left, as a decimal in
// StartList.ini is read.
class WholeNumberBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    QValidator::State validate(QString& input, int& pos) const override {
        input = withDecimalPoint(input, QStringLiteral("."));
        const qsizetype point = input.indexOf(QLatin1Char('.'));
        if (point < 0) return QSpinBox::validate(input, pos);
        const QString fraction = input.mid(point + 1);
        for (const QChar c : fraction)
            if (!c.isDigit()) return QValidator::Invalid;
        QString whole = input.left(point);
        int wholePos = static_cast<int>(whole.size());
        return QSpinBox::validate(whole, wholePos) == QValidator::Invalid
                   ? QValidator::Invalid
                   : QValidator::Intermediate;
    }
    void fixup(QString& input) const override {
        input = withDecimalPoint(input, QStringLiteral("."));
        if (const qsizetype point = input.indexOf(QLatin1Char('.')); point >= 0)
            input.truncate(point);
        QSpinBox::fixup(input);
    }
};

} // namespace

void TPrincipal::buildStartListParamsPage() {
    auto* column = ui::pageColumn(TIValoresStartList);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(20, 20, 20, 10);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    int row = 0;
    auto caption = [&](const char* labelName, const char* text, QWidget* control) {
        QLabel* l = ui::label(TIValoresStartList, labelName, text, 14);
        l->setFixedWidth(180);
        control->setFixedSize(110, 32);
        ui::setFontPixels(control, 14);
        grid->addWidget(l, row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    };
    auto timeEdit = [this](const char* objectName, TimeMs initial) {
        auto* e = new QTimeEdit(TIValoresStartList);
        e->setObjectName(ui::name(objectName));
        e->setDisplayFormat(QStringLiteral("HH:mm"));
        e->setTime(toQTime(initial));
        return e;
    };
    auto wholeNumber = [this](const char* objectName, int lo, int hi, int initial) {
        auto* n = new WholeNumberBox(TIValoresStartList);
        n->setObjectName(ui::name(objectName));
        n->setRange(lo, hi);
        n->setValue(initial);
        n->setAlignment(Qt::AlignRight);
        return n;
    };

    // The values before any load are those of a new set, not the file's defaults.
    const StartListParams initial;
    TEHoraPrimerIntento = timeEdit("TEHoraPrimerIntento", initial.horaInicio);
    TETiempoCalentamiento2 = timeEdit("TETiempoCalentamiento2", initial.tiempoCalentamiento);
    TETiempoPorIntento = timeEdit("TETiempoPorIntento", initial.tiempoIntento1);
    TETiempoPorIntento2 = timeEdit("TETiempoPorIntento2", initial.tiempoIntento2);
    NBAPartirDe = wholeNumber("NBAPartirDe", kPosicionMin, kPosicionMax, initial.posicion);
    NBSimultaneo2 =
        wholeNumber("NBSimultaneo2", kSimultaneoMin, kSimultaneoMax, initial.simultaneo);
    TEPausaCada = timeEdit("TEPausaCada", initial.pausaCada);
    TEDuracionPausa = timeEdit("TEDuracionPausa", initial.duracion);
    caption("LHoraPrimerIntento", "Hora Primer Intento", TEHoraPrimerIntento);
    caption("LTiempoCalentamiento", "Tiempo Calentamiento", TETiempoCalentamiento2);
    caption("LTiempoPorIntento", "Tiempo por intento 1", TETiempoPorIntento);
    caption("LTiempoPorIntento2", "Tiempo por intento 2", TETiempoPorIntento2);
    caption("LAPartirDe", "A partir de ", NBAPartirDe);
    caption("LSimultaneo", "Simultáneo", NBSimultaneo2);
    caption("LPausaCada", "Pausa cada", TEPausaCada);
    caption("LDuracionPausa", "Duración Pausa", TEDuracionPausa);
    grid->setColumnStretch(2, 1);
    column->addLayout(grid);

    BAply = ui::button(TIValoresStartList, "BAply", "Aplicar cambios", 180, 46, 14);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 10, 20, 0);
    buttons->addWidget(BAply);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);

    connect(BAply, &QPushButton::clicked, this, &TPrincipal::BActualizaTiemposClick);
}

StartListParams TPrincipal::startListParamsFromPage() const {
    // A box may still hold text it has not taken (the cursor is in it when "Aplicar cambios"
    // is pressed by its access key or a click that takes no focus): what the boxes show is
    // what is saved.
    for (QAbstractSpinBox* box : std::initializer_list<QAbstractSpinBox*>{
             TEHoraPrimerIntento, TETiempoCalentamiento2, TETiempoPorIntento, TETiempoPorIntento2,
             NBAPartirDe, NBSimultaneo2, TEPausaCada, TEDuracionPausa})
        box->interpretText();
    StartListParams p;
    p.horaInicio = fromQTime(TEHoraPrimerIntento->time());
    p.tiempoCalentamiento = fromQTime(TETiempoCalentamiento2->time());
    p.tiempoIntento1 = fromQTime(TETiempoPorIntento->time());
    p.tiempoIntento2 = fromQTime(TETiempoPorIntento2->time());
    p.posicion = NBAPartirDe->value();
    p.simultaneo = NBSimultaneo2->value();
    p.pausaCada = fromQTime(TEPausaCada->time());
    p.duracion = fromQTime(TEDuracionPausa->time());
    return p;
}

void TPrincipal::showStartListParams(const StartListParams& p) {
    TEHoraPrimerIntento->setTime(toQTime(p.horaInicio));
    TETiempoCalentamiento2->setTime(toQTime(p.tiempoCalentamiento));
    TETiempoPorIntento->setTime(toQTime(p.tiempoIntento1));
    TETiempoPorIntento2->setTime(toQTime(p.tiempoIntento2));
    NBAPartirDe->setValue(p.posicion);
    NBSimultaneo2->setValue(p.simultaneo);
    TEPausaCada->setTime(toQTime(p.pausaCada));
    TEDuracionPausa->setTime(toQTime(p.duracion));
}

void TPrincipal::cargarParametrosStartList() {
    const std::string section = pelagor::seccionParametros(DM->QCompeticiones.asInteger("id"),
                                                           DM->QTiposApnea.asString("codigo"));
    const IniFile ini(startListIniPath());
    // The whole set is read before any control changes, so an unreadable value leaves the
    // page, and the section it belongs to, as they were.
    showStartListParams(loadStartListParams(ini, section));
    seccionParametros = section;
    mStartListRead = startListParamsFromPage();
}

void TPrincipal::guardarParametrosStartList() {
    // Before the first load the page holds no discipline's values: there is nothing to save.
    if (seccionParametros.empty()) return;
    const StartListParams shown = startListParamsFromPage();
    // The file is read again: another copy may have saved this discipline since.
    IniFile ini(startListIniPath());
    bool changed = false;
    const std::vector<std::string> replaced =
        mergeStartListParams(ini, seccionParametros, mStartListRead, shown, changed);
    if (changed) {
        ini.save();
        if (DM) DM->notifySaved();
    }
    StartListParams now = shown;
    try {
        now = loadStartListParams(ini, seccionParametros);
    } catch (const std::exception&) {
        // A value of another copy that cannot be read: the page keeps its own.
    }
    if (!(now == shown)) showStartListParams(now);
    mStartListRead = startListParamsFromPage();
    if (!replaced.empty()) {
        std::string list;
        for (std::size_t i = 0; i < replaced.size(); ++i)
            list += (i == 0 ? "«" : i + 1 == replaced.size() ? " y «" : ", «") + replaced[i] + "»";
        showMessage(qs("Otra copia de Pelagor había cambiado también " + list +
                       " de esta modalidad en StartList.ini; se ha guardado el valor de esta "
                       "pantalla."));
    }
}

void TPrincipal::BCambiarStartListClick() {
    guarded([this] { showPage(TIValoresStartList); });
}

void TPrincipal::BActualizaTiemposClick() {
    guarded([this] {
        guardarParametrosStartList();
        calcularStartList();
    });
}

} // namespace pelagor
