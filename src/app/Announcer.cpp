// The announcer's screen.
#include "app/Announcer.h"

#include "app/Messages.h"
#include "audio/Voice.h"
#include "core/IniFile.h"
#include "core/Text.h"
#include "core/TimeValue.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pelagor {

namespace {

std::function<QDateTime()>& clockSource() {
    static std::function<QDateTime()> source;
    return source;
}

std::function<void(const QString&)>& voiceHandler() {
    static std::function<void(const QString&)> handler;
    return handler;
}

// The screen reads the clock this often, so that a call begins within a few tens of
// milliseconds of its time; it redraws four times a second (and at each call).
constexpr int kTickMs = 40;
constexpr TimeMs kRedrawMs = 250;

QString clockText(TimeMs t) {
    const ClockParts p = clockParts(t);
    return QStringLiteral("%1:%2:%3")
        .arg(p.hours, 2, 10, QLatin1Char('0'))
        .arg(p.minutes, 2, 10, QLatin1Char('0'))
        .arg(p.seconds, 2, 10, QLatin1Char('0'));
}

// "02:31" to the top, "+12" after it.
QString countdownText(TimeMs toTop) {
    if (toTop <= 0) return QStringLiteral("+%1").arg(-toTop / kMsPerSecond);
    const TimeMs seconds = (toTop + kMsPerSecond - 1) / kMsPerSecond; // 02:31 until 02:30 is due
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QLabel* bigLabel(QWidget* parent, const char* name, int pixels, bool bold = true) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f = l->font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

} // namespace

void setClockSource(std::function<QDateTime()> now) {
    clockSource() = std::move(now);
}

QDateTime announcerNow() {
    return clockSource() ? clockSource()() : QDateTime::currentDateTime();
}

void setVoiceHandler(std::function<void(const QString& text)> speak) {
    voiceHandler() = std::move(speak);
}

TPantallaLlamadas::TPantallaLlamadas(const QString& disciplineName, std::vector<CallGroup> groups,
                                     std::string iniPath, std::string iniSection, QWidget* parent)
    : QWidget(parent, Qt::Window), mIniPath(std::move(iniPath)), mIniSection(std::move(iniSection)) {
    setObjectName(QStringLiteral("PantallaLlamadas"));
    setWindowTitle(QStringLiteral("Pantalla de llamadas · ") + disciplineName);
    setAttribute(Qt::WA_DeleteOnClose);
    // Readable from the far side of a pool: white on black, large type.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);

    // The tops as times of day become times on today's date (a list past midnight goes on
    // into the next day).
    const QDateTime now = announcerNow();
    mMidnight = QDateTime(now.date(), QTime(0, 0)).toMSecsSinceEpoch();
    std::vector<TimeMs> ofDay;
    for (const CallGroup& g : groups)
        ofDay.push_back(g.top);
    const std::vector<TimeMs> tops = absoluteTops(mMidnight, ofDay);
    for (std::size_t i = 0; i < groups.size(); ++i)
        groups[i].top = tops[i];

    CallAdjustments adjustments;
    try {
        const IniFile ini(mIniPath);
        adjustments.delay = loadCallDelay(ini, mIniSection) * kMsPerMinute;
    } catch (const std::exception&) {
        // An unreadable file: no delay; the start-list page says why when it reads the file.
    }
    mClock = std::make_unique<CallClock>(std::move(groups), CallProfile::Fedas, adjustments,
                                         laptopNow());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    auto* top = new QHBoxLayout;
    auto* title = bigLabel(this, "LModalidadLlamadas", 28);
    title->setText(disciplineName);
    LReloj = bigLabel(this, "LReloj", 40);
    top->addWidget(title, 1);
    top->addWidget(LReloj);
    column->addLayout(top);
    LGrupoActual = bigLabel(this, "LGrupoActual", 36);
    column->addWidget(LGrupoActual);
    LCalles = bigLabel(this, "LCalles", 34, false);
    LCalles->setTextFormat(Qt::RichText);
    column->addWidget(LCalles);
    LCuentaAtras = bigLabel(this, "LCuentaAtras", 160);
    LCuentaAtras->setAlignment(Qt::AlignCenter);
    QPalette yellow = LCuentaAtras->palette();
    yellow.setColor(QPalette::WindowText, QColor(255, 214, 0));
    LCuentaAtras->setPalette(yellow);
    column->addWidget(LCuentaAtras, 1);
    LUltimaLlamada = bigLabel(this, "LUltimaLlamada", 22, false);
    column->addWidget(LUltimaLlamada);
    LSiguientes = bigLabel(this, "LSiguientes", 24, false);
    LSiguientes->setTextFormat(Qt::RichText);
    column->addWidget(LSiguientes);

    // The organiser's controls, small, at the bottom.
    auto* controls = new QHBoxLayout;
    auto* profileCaption = new QLabel(QStringLiteral("Llamadas:"), this);
    CBPerfilLlamadas = new QComboBox(this);
    CBPerfilLlamadas->setObjectName(QStringLiteral("CBPerfilLlamadas"));
    for (CallProfile profile : {CallProfile::Fedas, CallProfile::Aida, CallProfile::Silencio})
        CBPerfilLlamadas->addItem(qs(std::string(callProfileName(profile))));
    auto* offsetCaption = new QLabel(QStringLiteral("Reloj oficial (s):"), this);
    SEDesfase = new QSpinBox(this);
    SEDesfase->setObjectName(QStringLiteral("SEDesfase"));
    SEDesfase->setRange(-3600, 3600);
    SEDesfase->setToolTip(QStringLiteral("Segundos que el reloj oficial de la piscina va por "
                                         "delante (o detrás, en negativo) de este"));
    auto* delayCaption = new QLabel(QStringLiteral("Retraso (min):"), this);
    SERetraso = new QSpinBox(this);
    SERetraso->setObjectName(QStringLiteral("SERetraso"));
    SERetraso->setRange(-600, 600);
    SERetraso->setValue(static_cast<int>(adjustments.delay / kMsPerMinute));
    SERetraso->setToolTip(QStringLiteral("Minutos que se retrasan todos los tops que quedan; se "
                                         "guarda con la modalidad y se deshace volviendo a 0"));
    BPausaLlamadas = new QPushButton(QStringLiteral("Pausa"), this);
    BPausaLlamadas->setObjectName(QStringLiteral("BPausaLlamadas"));
    BPausaLlamadas->setCheckable(true);
    for (QWidget* w : std::initializer_list<QWidget*>{profileCaption, offsetCaption, delayCaption}) {
        QPalette grey = w->palette();
        grey.setColor(QPalette::WindowText, QColor(200, 200, 200));
        w->setPalette(grey);
    }
    controls->addWidget(profileCaption);
    controls->addWidget(CBPerfilLlamadas);
    controls->addSpacing(16);
    controls->addWidget(offsetCaption);
    controls->addWidget(SEDesfase);
    controls->addSpacing(16);
    controls->addWidget(delayCaption);
    controls->addWidget(SERetraso);
    controls->addSpacing(16);
    controls->addWidget(BPausaLlamadas);
    controls->addStretch(1);
    column->addLayout(controls);
    ListNoSalen = new QListWidget(this);
    ListNoSalen->setObjectName(QStringLiteral("ListNoSalen"));
    ListNoSalen->setToolTip(QStringLiteral("Marque a quien no sale: se tacha y no se le llama"));
    ListNoSalen->setMaximumHeight(90);
    ListNoSalen->setFlow(QListView::LeftToRight);
    ListNoSalen->setWrapping(true);
    const auto& all = mClock->groups();
    for (std::size_t g = 0; g < all.size(); ++g)
        for (const CallAthlete& a : all[g].athletes) {
            auto* item = new QListWidgetItem(
                QString::number(all[g].order) + QStringLiteral("·") + QString::number(a.lane) +
                    QStringLiteral(" ") + qs(a.name),
                ListNoSalen);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(a.notStarting ? Qt::Checked : Qt::Unchecked);
            item->setData(Qt::UserRole, static_cast<qulonglong>(g));
            item->setData(Qt::UserRole + 1, a.lane);
            item->setData(Qt::UserRole + 2, static_cast<qlonglong>(a.idPart));
            if (a.notStarting) {
                QFont f = item->font();
                f.setStrikeOut(true);
                item->setFont(f);
            }
        }
    column->addWidget(ListNoSalen);

    connect(CBPerfilLlamadas, &QComboBox::currentIndexChanged, this, [this] {
        guarded([this] {
            if (auto profile = callProfileByName(CBPerfilLlamadas->currentText().toStdString()))
                mClock->setProfile(*profile);
        });
    });
    connect(SEDesfase, &QSpinBox::valueChanged, this, [this] { guarded([this] { applyAdjustments(); }); });
    connect(SERetraso, &QSpinBox::valueChanged, this, [this] {
        guarded([this] {
            applyAdjustments();
            // Kept with the discipline, beside its timing.
            IniFile ini(mIniPath);
            saveCallDelay(ini, mIniSection, SERetraso->value());
            ini.save();
        });
    });
    connect(BPausaLlamadas, &QPushButton::toggled, this, [this](bool on) {
        guarded([this, on] {
            mClock->setPaused(on, laptopNow());
            BPausaLlamadas->setText(on ? QStringLiteral("Reanudar") : QStringLiteral("Pausa"));
            redraw(officialNow(laptopNow(), mClock->adjustments()));
        });
    });
    connect(ListNoSalen, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        guarded([this, item] {
            QFont f = item->font();
            f.setStrikeOut(item->checkState() == Qt::Checked);
            item->setFont(f);
            const bool notStarting = item->checkState() == Qt::Checked;
            mClock->setNotStarting(item->data(Qt::UserRole).toULongLong(),
                                   item->data(Qt::UserRole + 1).toInt(), notStarting);
            if (onNotStarting) onNotStarting(item->data(Qt::UserRole + 2).toLongLong(), notStarting);
            redraw(officialNow(laptopNow(), mClock->adjustments()));
        });
    });

    mTimer = new QTimer(this);
    mTimer->setTimerType(Qt::PreciseTimer);
    connect(mTimer, &QTimer::timeout, this, &TPantallaLlamadas::tick);
    mTimer->start(kTickMs);
    resize(1024, 700);
    redraw(officialNow(laptopNow(), mClock->adjustments()));
}

TPantallaLlamadas::~TPantallaLlamadas() = default;

TimeMs TPantallaLlamadas::laptopNow() const {
    return announcerNow().toMSecsSinceEpoch();
}

void TPantallaLlamadas::applyAdjustments() {
    CallAdjustments a = mClock->adjustments();
    a.offset = SEDesfase->value() * kMsPerSecond;
    a.delay = SERetraso->value() * static_cast<TimeMs>(kMsPerMinute);
    mClock->setAdjustments(a, laptopNow());
    redraw(officialNow(laptopNow(), a));
}

void TPantallaLlamadas::tick() {
    guarded([this] {
        const TimeMs now = laptopNow();
        const std::vector<Call> calls = mClock->poll(now);
        const TimeMs official = officialNow(now, mClock->adjustments());
        const TimeMs quarter = official / kRedrawMs;
        if (calls.empty() && quarter == mShownQuarter) return;
        mShownQuarter = quarter;
        for (const Call& call : calls) {
            const QString text = qs(call.text);
            LUltimaLlamada->setText(text);
            if (voiceHandler()) {
                voiceHandler()(text);
                continue;
            }
                        if (!mVoice) {
                // The voice reports a problem (no audio output) once, from its own thread: the
                // screen says it in its last-call line and goes on silently.
                QPointer<QLabel> line = LUltimaLlamada;
                mVoice = audio::makeSystemVoice([line](const std::string& problem) {
                    QMetaObject::invokeMethod(qApp, [line, problem] {
                        if (line) line->setToolTip(qs(problem));
                        if (line) line->setText(qs(problem));
                    });
                });
            }
            mVoice->speak(call.text, true);
        }
        redraw(official);
    });
}

void TPantallaLlamadas::redraw(TimeMs official) {
    ++mRedraws;
    LReloj->setText(clockText(official - mMidnight));
    const auto& groups = mClock->groups();
    const std::size_t current = mClock->currentGroup(official);
    if (current >= groups.size()) {
        LGrupoActual->setText(QStringLiteral("Fin de la modalidad"));
        LCalles->clear();
        LCuentaAtras->clear();
        LSiguientes->clear();
        return;
    }
    const CallGroup& g = groups[current];
    const TimeMs top = effectiveTop(g, mClock->adjustments());
    // A pause before the group shows as a pause.
    const bool inPause = current > 0 && groups[current - 1].pause &&
                         official >= groups[current - 1].top;
    QString heading = QStringLiteral("Grupo %1 · OT %2").arg(g.order).arg(clockText(top - mMidnight));
    if (mClock->adjustments().delay != 0)
        heading += QStringLiteral(" · retraso %1 min").arg(mClock->adjustments().delay / kMsPerMinute);
    if (mClock->paused()) heading += QStringLiteral(" · LLAMADAS EN PAUSA");
    LGrupoActual->setText(inPause ? QStringLiteral("PAUSA · ") + heading : heading);
    QString lanes;
    for (const CallAthlete& a : g.athletes) {
        const QString line = QStringLiteral("Calle %1 &nbsp; %2").arg(a.lane).arg(qs(a.name).toHtmlEscaped());
        lanes += (lanes.isEmpty() ? QString() : QStringLiteral("<br>")) +
                 (a.notStarting ? QStringLiteral("<s>") + line + QStringLiteral("</s>") : line);
    }
    LCalles->setText(lanes);
    LCuentaAtras->setText(countdownText(top - official));
    QString next;
    int shown = 0;
    for (std::size_t i = current + 1; i < groups.size() && shown < 3; ++i) {
        const CallGroup& n = groups[i];
        if (n.pause) {
            next += QStringLiteral("Pausa<br>");
            continue;
        }
        QStringList names;
        for (const CallAthlete& a : n.athletes)
            names << (a.notStarting ? QStringLiteral("<s>%1</s>") : QStringLiteral("%1"))
                         .arg(qs(a.name).toHtmlEscaped());
        next += QStringLiteral("Grupo %1 · %2 · %3<br>")
                    .arg(n.order)
                    .arg(clockText(effectiveTop(n, mClock->adjustments()) - mMidnight))
                    .arg(names.join(QStringLiteral(", ")));
        ++shown;
    }
    LSiguientes->setText(next);
}

void TPantallaLlamadas::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F11) {
        setWindowState(windowState() ^ Qt::WindowFullScreen);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace pelagor
