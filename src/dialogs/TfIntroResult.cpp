// The result entry dialog.
#include "dialogs/TfIntroResult.h"

#include "app/FieldDelegate.h"
#include "app/Messages.h"
#include "core/Discipline.h"
#include "core/Errors.h"
#include "core/NumberFormat.h"
#include "core/Regional.h"
#include "core/Text.h"
#include "data/TDM.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statement.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSpinBox>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimeEdit>

#include <QKeySequence>
#include <QShortcut>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <initializer_list>
#include <optional>
#include <string>

namespace pelagor {

TfIntroResult* fIntroResult = nullptr;

namespace {

// Wide enough for every value a result can sensibly hold: negative points and penalties,
// timed performances of many minutes.
constexpr double kNumberLimit = 1e9;
constexpr int kNumberDecimals = 2;
constexpr std::size_t kRemarksWidth = 30;
constexpr int kSecondsPerHour = 3600;
// The dialog as it always was, and the penalty panel beside it.
constexpr int kBaseWidth = 218;
constexpr int kBaseHeight = 328;
constexpr int kPanelWidth = 330;
constexpr int kCodeRowHeight = 32;

const std::vector<std::string> kKeyFields{"id_comp", "Cod_apnea", "id_part"};
// The fields the dialog writes, in the order of `valuesToSave`.
const std::vector<std::string> kSavedFields{"Unidades", "Resultado", "Penal", "Puntos",
                                            "Observaciones"};

QString ui(const char* utf8) {
    return QString::fromUtf8(utf8);
}

template <typename W> W* named(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
    return w;
}

QLabel* caption(QWidget* parent, const char* name, const char* text, int x, int y, int width = 120,
                int height = 17) {
    auto* l = named(new QLabel(ui(text), parent), name, x, y, width, height);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// A number box that writes its value without trailing zeros (62.5, 328), so that the narrow
// boxes show whole what they hold.
class NumberBox : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;
    QString textFromValue(double value) const override {
        QString text = locale().toString(value, 'f', decimals());
        const QString point = locale().decimalPoint();
        if (text.contains(point)) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(point)) text.chop(point.size());
        }
        return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
    }
    // No grouping is ever shown, so "." and "," both mean the decimal point: "62.5" is never
    // read as 625 under a comma locale, nor "62,5" under a point locale.
    QValidator::State validate(QString& input, int& pos) const override {
        input = withDecimalPoint(input, locale().decimalPoint());
        return QDoubleSpinBox::validate(input, pos);
    }
    double valueFromText(const QString& text) const override {
        return QDoubleSpinBox::valueFromText(withDecimalPoint(text, locale().decimalPoint()));
    }
};

QDoubleSpinBox* numberBox(QWidget* parent, const char* name, int x, int y) {
    auto* box = named(new NumberBox(parent), name, x, y, 46, 22);
    // A bare number field, as narrow as the layout wants it.
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setDecimals(kNumberDecimals);
    box->setRange(-kNumberLimit, kNumberLimit);
    box->setKeyboardTracking(false);
    return box;
}

// Numbers are typed and shown with the decimal separator of the regional settings.
QLocale numberLocale() {
    const QString separator = qs(regional().decimalSeparator);
    QLocale locale = QLocale::system();
    if (locale.decimalPoint() != separator)
        locale = separator == QStringLiteral(",") ? QLocale(QLocale::Spanish, QLocale::Spain)
                                                  : QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

TfIntroResult::TfIntroResult(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setObjectName(QStringLiteral("fIntroResult"));
    setWindowTitle(QStringLiteral("Resultados"));
    setFixedSize(kBaseWidth, kBaseHeight);
    setModal(false);
    buildControls();
    buildPenaltyPanel(nullptr);
}

void TfIntroResult::buildControls() {
    auto titleLabel = [this](const char* name, const char* text, int y) {
        auto* l = named(new QLabel(ui(text), this), name, 0, y, width(), 17);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    LIntroResNombre = titleLabel("LIntroResNombre", "Nombre", 5);
    LIntroResModal = titleLabel("LIntroResModal", "Modalidad", 27);

    LResultado = caption(this, "LResultado", "Resultado", 8, 51, 65, 17);
    // O, B and N choose the outcome as they are, and with Alt as the underlined letters
    // (Alt+O is the remarks').
    RBOk = named(new QRadioButton(QStringLiteral("OK"), this), "RBOk", 49, 72, 44, 19);
    RBBo = named(new QRadioButton(QStringLiteral("BO"), this), "RBBo", 96, 72, 44, 19);
    RBNp = named(new QRadioButton(QStringLiteral("NP"), this), "RBNp", 141, 72, 44, 19);
    // Alt+K, Alt+B and Alt+N choose an outcome at once from any control (the captions stay
    // "OK", "BO" and "NP"; a caption's own access key would click late, after a quick Enter
    // had already moved to the next athlete).
    for (auto [key, rb] :
         {std::pair{Qt::Key_K, RBOk}, std::pair{Qt::Key_B, RBBo}, std::pair{Qt::Key_N, RBNp}}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QRadioButton* outcome = rb;
        connect(shortcut, &QShortcut::activated, this,
                [this, outcome] { guarded([this, outcome] { chooseOutcome(outcome); }); });
    }

    LintroResMA = caption(this, "LintroResMA", "Marca Anunciada", 5, 103);
    EMA = named(new QLineEdit(this), "EMA", 139, 100, 46, 22);
    EMA->setReadOnly(true);
    EMA->setAlignment(Qt::AlignCenter);

    LIntroResMR = caption(this, "LIntroResMR", "Marca Realizada", 5, 131);
    NBMR = numberBox(this, "NBMR", 139, 128);
    TEMR = named(new QTimeEdit(this), "TEMR", 139, 128, 65, 22);
    TEMR->setTimeRange(QTime(0, 0, 0), QTime(0, 59, 59));
    TEMR->setKeyboardTracking(false);
    TEMR->installEventFilter(this);
    TEMR->hide();

    LIntroResPenal = caption(this, "LIntroResPenal", "&Penalización", 5, 159);
    NBPenal = numberBox(this, "NBPenal", 139, 156);
    LIntroResPuntos = caption(this, "LIntroResPuntos", "Pun&tos", 5, 187);
    NBPtos = numberBox(this, "NBPtos", 139, 184);
    LObservaciones = caption(this, "LObservaciones", "&Observaciones", 8, 210, 83, 17);
    // Wider when the font needs it, so that the caption is never cut.
    LObservaciones->resize(std::max(83, LObservaciones->sizeHint().width()), 17);
    EObservaciones = named(new QLineEdit(this), "EObservaciones", 10, 230, 196, 22);
    EObservaciones->setMaxLength(static_cast<int>(kRemarksWidth));

    Bcancelar =
        named(new QPushButton(QStringLiteral("&Cancelar"), this), "Bcancelar", 21, 297, 80, 23);
    BOK = named(new QPushButton(QStringLiteral("&Guardar"), this), "BOK", 118, 297, 80, 23);
    BOK->setDefault(true);
    BGuardarSiguiente = named(new QPushButton(QStringLiteral("Guardar y siguiente"), this),
                              "BGuardarSiguiente", 21, 264, 177, 23);
    // Reached with Enter from anywhere in the dialog; outside the Tab order.
    BGuardarSiguiente->setFocusPolicy(Qt::NoFocus);
    BGuardarSiguiente->setAutoDefault(false);
    BGuardarSiguiente->setToolTip(
        ui("Guarda el resultado y abre el del participante siguiente del Start List (Intro)"));

    LIntroResMR->setBuddy(NBMR);
    LIntroResPenal->setBuddy(NBPenal);
    LIntroResPuntos->setBuddy(NBPtos);
    LObservaciones->setBuddy(EObservaciones);

    QWidget* order[] = {EMA, NBMR,      TEMR, NBPenal, NBPtos, EObservaciones,
                        BOK, Bcancelar, RBNp, RBBo,    RBOk};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(BOK, &QPushButton::clicked, this, &TfIntroResult::BOKClick);
    connect(Bcancelar, &QPushButton::clicked, this, &TfIntroResult::BcancelarClick);
    connect(BGuardarSiguiente, &QPushButton::clicked, this, &TfIntroResult::BGuardarSiguienteClick);
    // The outcome letters are taken from every control but the remarks, which take them as text.
    for (QWidget* control : std::initializer_list<QWidget*>{
             EMA, NBMR, NBPenal, NBPtos, BOK, Bcancelar, BGuardarSiguiente, RBOk, RBBo, RBNp})
        control->installEventFilter(this);
    connect(RBOk, &QRadioButton::toggled, this, &TfIntroResult::RBOkChange);
    // An outcome the user chose is written as its code, even the one the row showed; one left
    // alone keeps the stored value as it is.
    for (QRadioButton* rb : {RBOk, RBBo, RBNp}) {
        connect(rb, &QRadioButton::toggled, this, [this] {
            if (!mFilling) mShown.outcomeChosen = true;
        });
        connect(rb, &QRadioButton::clicked, this, [this] { mShown.outcomeChosen = true; });
    }
    // The card follows the outcome and the penalty as they are chosen.
    for (QRadioButton* rb : {RBOk, RBBo, RBNp})
        connect(rb, &QRadioButton::toggled, this, [this] { guarded([this] { showCard(); }); });
    connect(NBPenal, &QDoubleSpinBox::valueChanged, this,
            [this] { guarded([this] { showCard(); }); });
    connect(TEMR, &QTimeEdit::timeChanged, this, &TfIntroResult::TEMRChange);
    connect(TEMR, &QTimeEdit::editingFinished, this, &TfIntroResult::TEMREditingFinished);
}

void TfIntroResult::abrir(db::Dataset& results, const QString& disciplineName) {
    if (!results.isOpen()) return;
    // What the grid holds unsaved is saved first, so that the dialog starts from the file.
    results.finishEditing();
    if (results.isEmpty() || results.recNo() == 0) return;
    fill(results, disciplineName);
    if (!isVisible()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
    focusFirstEntry();
}

void TfIntroResult::focusFirstEntry() {
    // The realised performance when there is one to type; otherwise the outcome, where O, B
    // and N choose another. A time kept as text stays shown until the user goes to it.
    QAbstractSpinBox* realised = mRow.timed ? static_cast<QAbstractSpinBox*>(TEMR) : NBMR;
    if (realised->isEnabled() && !mShown.timeOutOfRange) {
        realised->setFocus(Qt::TabFocusReason);
        realised->selectAll();
        return;
    }
    for (QRadioButton* rb : {RBOk, RBBo, RBNp})
        if (rb->isChecked()) rb->setFocus(Qt::TabFocusReason);
}

void TfIntroResult::chooseOutcome(QRadioButton* outcome) {
    QWidget* realised = mRow.timed ? static_cast<QWidget*>(TEMR) : NBMR;
    const bool wasInRealised = realised->hasFocus();
    outcome->setChecked(true);
    mShown.outcomeChosen = true;
    if (outcome == RBOk) {
        realised->setFocus(Qt::TabFocusReason);
        if (auto* box = qobject_cast<QAbstractSpinBox*>(realised)) box->selectAll();
    } else if (wasInRealised || !focusWidget() || !focusWidget()->isEnabled()) {
        outcome->setFocus(Qt::TabFocusReason);
    }
}

void TfIntroResult::resetTypedTime() {
    mTypedTime = TypedTime{};
}

bool TfIntroResult::typeTimeKey(const QKeyEvent& key) {
    // Digits typed without a separator fill the time from the right, as on a stopwatch:
    // "610" and "0610" are 06:10, "45" is 00:45. With a separator the digits before it are
    // the minutes ("6:10"). The editor's own sections are used by every other key.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        resetTypedTime();
        return false;
    }
    const QString text = key.text();
    auto show = [this] {
        const QString minutes =
            mTypedTime.separator
                ? mTypedTime.minutes.right(2)
                : mTypedTime.digits.chopped(std::min<qsizetype>(2, mTypedTime.digits.size()));
        const QString seconds =
            mTypedTime.separator ? mTypedTime.digits.left(2) : mTypedTime.digits.right(2);
        const int total = minutes.toInt() * 60 + seconds.toInt();
        TEMR->setTime(QTime(0, 0).addSecs(std::min(total, kSecondsPerHour - 1)));
    };
    if (text.size() == 1 && text[0].isDigit() && text[0].unicode() < 128) {
        QString& digits = mTypedTime.digits;
        digits += text;
        // Only the last four digits count without a separator, two after one.
        const qsizetype kept = mTypedTime.separator ? 2 : 4;
        if (digits.size() > kept)
            digits = mTypedTime.separator ? digits.left(kept) : digits.right(kept);
        show();
        return true;
    }
    const bool separatorKey = text == QStringLiteral(":") || text == QStringLiteral(".") ||
                              text == QStringLiteral(",") || text == qs(regional().timeSeparator);
    if (separatorKey && !text.isEmpty()) {
        if (!mTypedTime.separator) {
            mTypedTime.separator = true;
            mTypedTime.minutes = mTypedTime.digits;
            mTypedTime.digits.clear();
            show();
        }
        return true;
    }
    if (key.key() == Qt::Key_Backspace && (!mTypedTime.digits.isEmpty() || mTypedTime.separator)) {
        if (!mTypedTime.digits.isEmpty()) {
            mTypedTime.digits.chop(1);
        } else {
            mTypedTime.separator = false;
            mTypedTime.digits = mTypedTime.minutes;
            mTypedTime.minutes.clear();
        }
        show();
        return true;
    }
    resetTypedTime();
    return false;
}

void TfIntroResult::fill(db::Dataset& results, const QString& disciplineName) {
    // Everything is read before any control changes: a value that cannot be read leaves the
    // dialog as it was, still bound to its own row.
    OpenedRow row;
    row.results = &results;
    row.idComp = results.value("id_comp");
    row.codApnea = results.value("Cod_apnea");
    row.idPart = results.value("id_part");
    row.timed = isTimedDiscipline(results.asString("Cod_apnea"));
    row.unidades = results.value("Unidades");
    row.penal = results.value("Penal");
    row.puntos = results.value("Puntos");
    row.observaciones = results.value("Observaciones");
    // A text another program stored where a number belongs shows as 0 and, unless the user
    // changes the box, is saved back exactly as stored.
    auto number = [&results](const char* field) {
        try {
            return results.asFloat(field);
        } catch (const ConversionError&) {
            return 0.0;
        }
    };
    const double unidades = number("Unidades");
    const double penal = number("Penal");
    const double puntos = number("Puntos");
    // A name another program stored at any length is shown (and quoted) cut.
    const QString name = qs(shortText(results.asString("NombrePart"), 60));
    const QString remarks = qs(results.asString("Observaciones"));
    const QString announced = row.timed ? qs(results.asString("tiempoFormateado"))
                              : results.isNull("Marca_anunciada")
                                  ? QString()
                                  : qs(formatShortest(number("Marca_anunciada")));
    row.resultado = results.value("Resultado");
    const Outcome outcome = storedOutcome(row.resultado);
    // The competition's rule set gives the penalty codes; one this program does not know
    // gives none, and the codes the result has are kept as they are.
    const RuleSet* rules = nullptr;
    std::vector<GivenPenalty> codes;
    if (DM) {
        rules = findRuleSet(DM->ruleSetName(row.idComp));
        codes = DM->penalizacionesResultado(row.idComp, db::displayText(row.codApnea), row.idPart);
    }
    const char* announcedField = row.timed ? "Tiempo" : "Marca_anunciada";
    if (!results.isNull(announcedField)) row.announced = number(announcedField);

    struct Filling {
        bool& flag;
        explicit Filling(bool& f) : flag(f) { flag = true; }
        ~Filling() { flag = false; }
    } filling(mFilling);

    const QLocale locale = numberLocale();
    for (QDoubleSpinBox* box : {NBMR, NBPenal, NBPtos})
        box->setLocale(locale);
    TEMR->setDisplayFormat(QStringLiteral("mm") + qs(regional().timeSeparator) +
                           QStringLiteral("ss"));

    LIntroResNombre->setText(name);
    LIntroResModal->setText(disciplineName);
    EMA->setText(announced);

    Shown shown;
    if (row.timed) {
        NBMR->hide();
        TEMR->show();
        LIntroResMR->setBuddy(TEMR);
        setTimeFromSeconds(unidades);
        shown.timeOutOfRange = !mStoredTimeText.isEmpty();
    } else {
        NBMR->setValue(unidades);
        TEMR->hide();
        NBMR->show();
        LIntroResMR->setBuddy(NBMR);
    }
    NBPenal->setValue(penal);
    NBPtos->setValue(puntos);
    EObservaciones->setText(remarks);

    RBOk->setChecked(outcome == Outcome::OK);
    RBBo->setChecked(outcome == Outcome::BO);
    RBNp->setChecked(outcome == Outcome::NP);
    // An athlete the announcer marked as not starting, without an outcome yet: NP is offered,
    // chosen and ready to be saved.
    const bool offerNp = db::isNull(row.resultado) && DM &&
                         DM->noSale(row.idComp, db::displayText(row.codApnea), row.idPart);
    RBNp->setToolTip(offerNp ? ui("Marcado en la pantalla de llamadas como que no sale")
                             : QString());
    buildPenaltyPanel(rules);
    fillPenalties(codes);
    NBMR->setEnabled(outcome == Outcome::OK);
    TEMR->setEnabled(outcome == Outcome::OK);

    shown.mr = NBMR->value();
    shown.penal = NBPenal->value();
    shown.puntos = NBPtos->value();
    shown.time = TEMR->time();
    shown.observaciones = EObservaciones->text();
    mRow = row;
    mShown = shown;
    resetTypedTime();
    if (offerNp) {
        RBNp->setChecked(true);
        NBMR->setEnabled(false);
        TEMR->setEnabled(false);
        mShown.outcomeChosen = true;
    }
    showCard();
}

void TfIntroResult::setTimeFromSeconds(double seconds) {
    // Whole seconds, halves away from zero: 87.5 s shows 01:28.
    const double whole = std::round(seconds);
    if (std::isfinite(whole) && whole >= 0 && whole < kSecondsPerHour) {
        mStoredTimeText.clear();
        showStoredTimeHint(false);
        TEMR->setTime(QTime(0, 0).addSecs(static_cast<int>(whole)));
        return;
    }
    // The editor reaches 59:59. A longer time is shown as text at the editor's lowest value
    // and kept as stored until the user changes it.
    mStoredTimeText = qs(minSecText(seconds));
    TEMR->setTime(TEMR->minimumTime());
    showStoredTimeHint(!TEMR->hasFocus());
}

void TfIntroResult::showStoredTimeHint(bool on) {
    TEMR->setSpecialValueText(on ? mStoredTimeText : QString());
    TEMR->setToolTip(mStoredTimeText.isEmpty()
                         ? QString()
                         : ui("El tiempo guardado (") + mStoredTimeText +
                               ui(") no cabe en el editor, que llega a 59:59; se conserva "
                                  "mientras no se cambie."));
}

bool TfIntroResult::eventFilter(QObject* watched, QEvent* event) {
    // The stored time is shown as text, which cannot be typed over: while the user is in the
    // editor it shows its own lowest value instead, ready to be typed. Leaving it unchanged
    // brings the text back (TEMREditingFinished).
    if (watched == TEMR && event->type() == QEvent::FocusIn) {
        resetTypedTime();
        if (mShown.timeOutOfRange && !mShown.timeEdited) showStoredTimeHint(false);
    }
    if (event->type() == QEvent::KeyPress && watched != EObservaciones) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier;
        QRadioButton* chosen = !plain                    ? nullptr
                               : key->key() == Qt::Key_O ? RBOk
                               : key->key() == Qt::Key_B ? RBBo
                               : key->key() == Qt::Key_N ? RBNp
                                                         : nullptr;
        if (chosen) {
            guarded([this, chosen] { chooseOutcome(chosen); });
            return true;
        }
        if (watched == TEMR) {
            bool taken = false;
            guarded([this, key, &taken] { taken = typeTimeKey(*key); });
            if (taken) return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfIntroResult::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        !qobject_cast<QPushButton*>(focusWidget())) {
        BGuardarSiguiente->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfIntroResult::TEMREditingFinished() {
    guarded([this] {
        if (mShown.timeOutOfRange && !mShown.timeEdited && !TEMR->hasFocus())
            showStoredTimeHint(true);
    });
}

void TfIntroResult::RBOkChange() {
    guarded([this] {
        const bool ok = RBOk->isChecked();
        NBMR->setEnabled(ok);
        TEMR->setEnabled(ok);
    });
}

void TfIntroResult::TEMRChange() {
    guarded([this] {
        if (mFilling || !mShown.timeOutOfRange || mShown.timeEdited) return;
        mShown.timeEdited = true;
        mStoredTimeText.clear();
        showStoredTimeHint(false);
    });
}

std::vector<db::Value> TfIntroResult::valuesToSave() const {
    // A control the user left alone gives back the stored value, exactly and empty included,
    // not the rounded or limited value the control shows.
    auto number = [](const QDoubleSpinBox* box, double shown, const db::Value& stored) {
        return box->value() == shown ? stored : db::Value{box->value()};
    };
    db::Value unidades;
    if (mRow.timed) {
        const bool unchanged =
            mShown.timeOutOfRange ? !mShown.timeEdited : TEMR->time() == mShown.time;
        const QTime t = TEMR->time();
        unidades = unchanged ? mRow.unidades : db::Value{t.minute() * 60.0 + t.second()};
    } else {
        unidades = number(NBMR, mShown.mr, mRow.unidades);
    }
    const Outcome outcome = RBOk->isChecked()   ? Outcome::OK
                            : RBBo->isChecked() ? Outcome::BO
                                                : Outcome::NP;
    const QString remarks = EObservaciones->text();
    return {unidades,
            !mShown.outcomeChosen ? mRow.resultado : db::Value{std::int64_t{outcomeCode(outcome)}},
            number(NBPenal, mShown.penal, mRow.penal), number(NBPtos, mShown.puntos, mRow.puntos),
            remarks == mShown.observaciones
                ? mRow.observaciones
                : db::Value{utf8Left(remarks.toStdString(), kRemarksWidth)}};
}

std::vector<db::Value> TfIntroResult::filledValues() const {
    return {mRow.unidades, mRow.resultado, mRow.penal, mRow.puntos, mRow.observaciones};
}

void TfIntroResult::saveRow(const std::vector<db::Value>& values) {
    if (!DM) throw db::DbError("No hay datos abiertos: no se ha guardado el resultado.");
    TDM::ResultSave save;
    save.idComp = mRow.idComp;
    save.codApnea = mRow.codApnea;
    save.idPart = mRow.idPart;
    save.fields = kSavedFields;
    save.filled = filledValues();
    save.values = values;
    save.codesFilled = mCodesFilled;
    save.codes = codesToSave();
    DM->guardarResultado(*mRow.results, save);
    // Saved: what the dialog shows is now what the file holds.
    mCodesFilled = save.codes;
}

void TfIntroResult::buildPenaltyPanel(const RuleSet* rules) {
    if (mPanelBuilt && rules == mRules) return;
    mPanelBuilt = true;
    mRules = rules;
    for (const CodeControl& c : mCodes) {
        delete c.count;
        delete c.given;
        delete c.caption;
    }
    mCodes.clear();
    if (!GBPenalizaciones) {
        GBPenalizaciones = named(new QGroupBox(this), "GBPenalizaciones", kBaseWidth, 5,
                                 kPanelWidth - 8, kBaseHeight - 10);
        LTarjeta = new QLabel(GBPenalizaciones);
        LTarjeta->setObjectName(QStringLiteral("LTarjeta"));
        LTarjeta->setAlignment(Qt::AlignCenter);
        LTarjeta->setAutoFillBackground(true);
        QFont bold = LTarjeta->font();
        bold.setBold(true);
        LTarjeta->setFont(bold);
        LPenalConservadas = new QLabel(GBPenalizaciones);
        LPenalConservadas->setObjectName(QStringLiteral("LPenalConservadas"));
        LPenalConservadas->setWordWrap(true);
        LPenalConservadas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    const int inner = kPanelWidth - 8;
    GBPenalizaciones->setTitle(
        rules ? ui("Penalizaciones ") + qs(rules->name) + ui(" (en ") + qs(rules->penaltyUnit) +
                    ui(")")
              : ui("Penalizaciones"));
    int y = 22;
    std::vector<QWidget*> chain{NBMR, TEMR};
    if (rules)
        for (const PenaltyCode& code : rules->penalties) {
            CodeControl c;
            c.code = &code;
            const QString name = qs(code.code);
            QWidget* control = nullptr;
            if (code.perOccurrence) {
                c.count = new QSpinBox(GBPenalizaciones);
                c.count->setObjectName(QStringLiteral("SBPenal_") + name);
                c.count->setRange(0, code.maxCount());
                c.count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                c.count->setGeometry(8, y, 44, 22);
                connect(c.count, &QSpinBox::valueChanged, this, [this] { penaltyCodesChanged(); });
                control = c.count;
            } else {
                c.given = new QCheckBox(GBPenalizaciones);
                c.given->setObjectName(QStringLiteral("CBPenal_") + name);
                c.given->setGeometry(22, y + 2, 20, 20);
                connect(c.given, &QCheckBox::toggled, this, [this] { penaltyCodesChanged(); });
                control = c.given;
            }
            // What the code deducts, in the rule set's unit, or that it disqualifies.
            const QString effect = code.disqualifies
                                       ? ui("DQ")
                                       : ui("\u2212") + qs(formatShortest(code.deduction));
            c.caption = new QLabel(ui("<b>") + name + ui("</b> (") + effect + ui(") ") +
                                       qs(code.text).toHtmlEscaped(),
                                   GBPenalizaciones);
            c.caption->setObjectName(QStringLiteral("LPenal_") + name);
            c.caption->setWordWrap(true);
            c.caption->setGeometry(58, y - 3, inner - 64, kCodeRowHeight);
            c.caption->setBuddy(control);
            c.caption->setToolTip(qs(code.text));
            control->setToolTip(qs(code.code + " · " + code.text));
            control->installEventFilter(this);
            control->show();
            c.caption->show();
            chain.push_back(control);
            mCodes.push_back(c);
            y += kCodeRowHeight;
        }
    LTarjeta->setGeometry(8, y + 4, inner - 16, 22);
    LPenalConservadas->setGeometry(8, y + 30, inner - 16, 58);
    mCodesBottom = y + 30;
    // The codes come after the realised performance and before the penalty they add up to.
    chain.push_back(NBPenal);
    for (std::size_t i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void TfIntroResult::fillPenalties(const std::vector<GivenPenalty>& stored) {
    mCodesFilled = stored;
    mCodesKept.clear();
    for (const CodeControl& c : mCodes) {
        if (c.count) c.count->setValue(0);
        if (c.given) c.given->setChecked(false);
    }
    for (const GivenPenalty& g : stored) {
        const auto control = std::find_if(mCodes.begin(), mCodes.end(), [&g](const CodeControl& c) {
            return c.code->code == g.code;
        });
        if (control == mCodes.end() || !mRules || !isValidPenalty(*mRules, g)) {
            mCodesKept.push_back(g);
            continue;
        }
        if (control->count) control->count->setValue(static_cast<int>(g.count));
        if (control->given) control->given->setChecked(g.count > 0);
    }
    bool given = false;
    for (const CodeControl& c : mCodes)
        given = given || (c.count && c.count->value() > 0) || (c.given && c.given->isChecked());
    NBPenal->setReadOnly(given);
    NBPenal->setToolTip(given ? ui("La suma de las penalizaciones marcadas") : QString());
    if (mCodesKept.empty()) {
        LPenalConservadas->clear();
    } else {
        std::string list;
        for (const GivenPenalty& g : mCodesKept)
            list += (list.empty() ? "" : ", ") + shortText(g.code) + " (" +
                    std::to_string(g.count) + (g.count == 1 ? " vez)" : " veces)");
        LPenalConservadas->setText(
            qs("Se conservan tal como están, sin contar en la penalización: " + list + ". " +
               (mRules ? "No son penalizaciones que el reglamento " + mRules->name + " dé así."
                       : std::string("El reglamento de la competición no es uno que este "
                                     "programa conozca."))));
    }
    const bool show = (mRules && !mRules->penalties.empty()) || !mCodesKept.empty();
    // The kept codes take room only when there are some.
    LPenalConservadas->setVisible(!mCodesKept.empty());
    const int panelHeight = mCodesBottom + (mCodesKept.empty() ? 0 : 58) + 4;
    GBPenalizaciones->resize(kPanelWidth - 8, std::max(kBaseHeight - 10, panelHeight));
    GBPenalizaciones->setVisible(show);
    setFixedSize(show ? kBaseWidth + kPanelWidth : kBaseWidth,
                 show ? std::max(kBaseHeight, GBPenalizaciones->height() + 10) : kBaseHeight);
}

std::vector<GivenPenalty> TfIntroResult::codesToSave() const {
    std::vector<GivenPenalty> codes;
    for (const CodeControl& c : mCodes) {
        const long long count = c.count ? c.count->value() : (c.given->isChecked() ? 1 : 0);
        if (count > 0) codes.push_back({c.code->code, count});
    }
    codes.insert(codes.end(), mCodesKept.begin(), mCodesKept.end());
    return codes;
}

void TfIntroResult::penaltyCodesChanged() {
    guarded([this] {
        if (mFilling || !mRules) return;
        const std::vector<GivenPenalty> codes = codesToSave();
        bool given = false;
        for (const CodeControl& c : mCodes)
            given = given || (c.count && c.count->value() > 0) || (c.given && c.given->isChecked());
        NBPenal->setValue(penaltyOf(*mRules, codes));
        NBPenal->setReadOnly(given);
        NBPenal->setToolTip(given ? ui("La suma de las penalizaciones marcadas") : QString());
        showCard();
    });
}

void TfIntroResult::showCard() {
    if (!LTarjeta) return;
    const bool entered = RBOk->isChecked() || RBBo->isChecked() || RBNp->isChecked();
    const Outcome outcome = RBOk->isChecked()   ? Outcome::OK
                            : RBBo->isChecked() ? Outcome::BO
                                                : Outcome::NP;
    const PenaltyCode* dq = mRules ? disqualifyingCode(*mRules, codesToSave()) : nullptr;
    const Card card = resultCard(entered, outcome, NBPenal->value(), dq != nullptr);
    QString text = card == Card::None ? QString() : ui("Tarjeta ") + qs(std::string(cardText(card))).toLower();
    if (dq) text += ui(" · ") + qs(dq->code);
    LTarjeta->setText(text);
    QPalette palette = LTarjeta->palette();
    const QColor background = card == Card::White    ? QColor(Qt::white)
                              : card == Card::Yellow ? QColor(255, 214, 0)
                              : card == Card::Red    ? QColor(200, 30, 30)
                                                     : palette.color(QPalette::Window);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, card == Card::Red ? QColor(Qt::white) : QColor(Qt::black));
    LTarjeta->setPalette(palette);
}

void TfIntroResult::takeTypedText() {
    // A box takes what is typed in it only when it is left or Enter is pressed; "&Guardar"
    // pressed by its access key, or clicked without taking the focus, would otherwise save
    // the value the box held before.
    for (QAbstractSpinBox* box :
         std::initializer_list<QAbstractSpinBox*>{NBMR, TEMR, NBPenal, NBPtos})
        if (box->isVisible() && box->isEnabled()) box->interpretText();
}

bool TfIntroResult::hasUnsavedChanges() {
    if (!isVisible() || !mRow.results) return false;
    takeTypedText();
    auto given = [](std::vector<GivenPenalty> codes) {
        std::erase_if(codes, [](const GivenPenalty& g) { return g.count == 0; });
        std::sort(codes.begin(), codes.end(),
                  [](const GivenPenalty& a, const GivenPenalty& b) { return a.code < b.code; });
        return codes;
    };
    return valuesToSave() != filledValues() || given(codesToSave()) != given(mCodesFilled);
}

QString TfIntroResult::participantName() const {
    return LIntroResNombre->text();
}

void TfIntroResult::save() {
    takeTypedText();
    if (mRow.results) {
        saveRow(valuesToSave());
    }
    QDialog::accept();
}

bool TfIntroResult::confirmRealised(const db::Value& realised) {
    if (!RBOk->isChecked() || !mRow.announced || *mRow.announced <= 0) return true;
    // Only what the user entered now is questioned, not a value saved before.
    if (realised == mRow.unidades && storedOutcome(mRow.resultado) == Outcome::OK) return true;
    // An OK without a realised value counts as 0, far from any announcement.
    double value = 0;
    if (const auto* real = std::get_if<double>(&realised))
        value = *real;
    else if (const auto* whole = std::get_if<std::int64_t>(&realised))
        value = static_cast<double>(*whole);
    else if (!db::isNull(realised))
        return true;
    const double announced = *mRow.announced;
    if (value > announced / 2 && value <= announced * 1.5) return true;
    auto text = [this](double v) { return mRow.timed ? qs(minSecText(v)) : qs(formatShortest(v)); };
    const bool low = value <= announced / 2;
    const bool yes = askYesNo(ui("La marca realizada (") + text(value) +
                              (low ? ui(") es la mitad o menos de la anunciada (")
                                   : ui(") es más de una vez y media la anunciada (")) +
                              text(announced) + ui(").\r\n¿Guardar el resultado así?"));
    if (yes) {
        activateWindow();
        return true;
    }
    // Back to the value, to be typed again, in the dialog the question took the keyboard from.
    activateWindow();
    QAbstractSpinBox* box = mRow.timed ? static_cast<QAbstractSpinBox*>(TEMR) : NBMR;
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
    return false;
}

bool TfIntroResult::saveFromDialog() {
    takeTypedText();
    if (!mRow.results) return true;
    const std::vector<db::Value> values = valuesToSave();
    if (!confirmRealised(values[0])) return false;
    saveRow(values);
    if (afterSave) afterSave({mRow.idComp, mRow.codApnea, mRow.idPart});
    return true;
}

void TfIntroResult::BOKClick() {
    guarded([this] {
        if (saveFromDialog()) QDialog::accept();
    });
}

void TfIntroResult::BGuardarSiguienteClick() {
    guarded([this] {
        if (!saveFromDialog()) return;
        db::Dataset* results = mRow.results;
        const std::optional<std::vector<db::Value>> next =
            results ? nextInStartOrder(*results) : std::nullopt;
        if (!next || !results->locate(kKeyFields, *next)) {
            QDialog::accept();
            return;
        }
        fill(*results, LIntroResModal->text());
        focusFirstEntry();
    });
}

namespace {
// Start order: the announced distance, then the announced time, lowest first and empty before
// any value, as the start list orders them; the participant number parts a tie.
struct StartKey {
    std::array<std::pair<int, double>, 3> parts;
    std::array<std::string, 3> texts;
    auto operator<=>(const StartKey&) const = default;
};

StartKey startKey(const db::Dataset& results, int row, int announced, int time, int part) {
    StartKey key;
    const int fields[] = {announced, time, part};
    for (std::size_t i = 0; i < 3; ++i) {
        const db::Value v = results.valueAt(row, fields[i]);
        if (const auto* n = std::get_if<std::int64_t>(&v))
            key.parts[i] = {1, static_cast<double>(*n)};
        else if (const auto* d = std::get_if<double>(&v))
            key.parts[i] = {1, *d};
        else if (const auto* t = std::get_if<std::string>(&v)) {
            key.parts[i] = {2, 0};
            key.texts[i] = *t;
        }
    }
    return key;
}
} // namespace

std::optional<std::vector<db::Value>>
TfIntroResult::nextInStartOrder(const db::Dataset& results) const {
    if (!results.isOpen()) return std::nullopt;
    const int idComp = results.fieldIndex("id_comp"), code = results.fieldIndex("Cod_apnea"),
              part = results.fieldIndex("id_part"),
              announced = results.fieldIndex("Marca_anunciada"),
              time = results.fieldIndex("Tiempo");
    const std::vector<db::Value> own{mRow.idComp, mRow.codApnea, mRow.idPart};
    auto keyOf = [&](int row) {
        return std::vector<db::Value>{results.valueAt(row, idComp), results.valueAt(row, code),
                                      results.valueAt(row, part)};
    };
    // One pass to find the row, one for the lowest row after it: linear, whatever the grid's
    // order.
    std::optional<StartKey> from;
    const int count = results.recordCount();
    for (int r = 0; r < count && !from; ++r)
        if (keyOf(r) == own) from = startKey(results, r, announced, time, part);
    if (!from) return std::nullopt;
    std::optional<StartKey> best;
    int bestRow = -1;
    for (int r = 0; r < count; ++r) {
        const StartKey k = startKey(results, r, announced, time, part);
        if (*from < k && (!best || k < *best)) {
            best = k;
            bestRow = r;
        }
    }
    if (bestRow < 0) return std::nullopt;
    return keyOf(bestRow);
}

void TfIntroResult::BcancelarClick() {
    guarded([this] { QDialog::reject(); });
}

void TfIntroResult::reject() {
    BcancelarClick();
}

void TfIntroResult::done(int result) {
    const bool wasVisible = isVisible();
    QDialog::done(result);
    // The keyboard goes back to the main window, on the row the dialog was opened from.
    if (wasVisible && parentWidget() && parentWidget()->isVisible())
        parentWidget()->activateWindow();
}

} // namespace pelagor
