// The announcer's screen, "Pantalla de llamadas": the clock, the group now starting with its
// lanes and official top, a large countdown to that top, the next groups, and the spoken calls
// of the chosen profile. A window of its own, for a second monitor or a projector (F11: full
// screen). The schedule of calls is the core's CallClock; this window reads the clock, shows and
// hands the calls to the voice.
#pragma once

#include "core/CallSchedule.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimer;

namespace pelagor {

namespace audio {
class Voice;
}

// Every reading of the time by the announcer's screen goes through this function; an empty one
// restores the system clock. Tests fix the time this way.
void setClockSource(std::function<QDateTime()> now);
QDateTime announcerNow();
// Every call the screen would speak goes to this function instead of the voice; an empty one
// restores the voice.
void setVoiceHandler(std::function<void(const QString& text)> speak);

class TPantallaLlamadas : public QWidget {
    Q_OBJECT
public:
    // The groups of a discipline's start list (tops as times of day in start order), the
    // discipline's name, and the StartList.ini section and file where its delay is kept.
    TPantallaLlamadas(const QString& disciplineName, std::vector<CallGroup> groups,
                      std::string iniPath, std::string iniSection, QWidget* parent = nullptr);
    ~TPantallaLlamadas() override;

    QLabel* LReloj = nullptr;
    QLabel* LGrupoActual = nullptr;
    QLabel* LCalles = nullptr;
    QLabel* LCuentaAtras = nullptr;
    QLabel* LSiguientes = nullptr;
    QLabel* LUltimaLlamada = nullptr;
    QComboBox* CBPerfilLlamadas = nullptr;
    QSpinBox* SEDesfase = nullptr;  // seconds the pool's clock is ahead of this one
    QSpinBox* SERetraso = nullptr;  // minutes every top still to come is late
    QPushButton* BPausaLlamadas = nullptr;
    // The athletes of the day: a check marks one as not starting.
    QListWidget* ListNoSalen = nullptr;

    const CallClock& callClock() const { return *mClock; }
    // Told each time an athlete is marked as not starting, or unmarked (by participant number).
    std::function<void(std::int64_t idPart, bool notStarting)> onNotStarting;
    // How many times the screen has been drawn since it opened.
    int redraws() const { return mRedraws; }

public Q_SLOTS:
    // Reads the clock, makes the calls due and redraws when a quarter of a second has passed;
    // run by the window's own timer 25 times a second.
    void tick();

protected:
    void keyPressEvent(class QKeyEvent* event) override;

private:
    void applyAdjustments();
    void redraw(TimeMs official);
    TimeMs laptopNow() const;

    std::unique_ptr<CallClock> mClock;
    // The spoken voice, made when the first call is spoken without a voice handler.
    std::unique_ptr<audio::Voice> mVoice;
    QTimer* mTimer = nullptr;
    std::string mIniPath, mIniSection;
    TimeMs mMidnight = 0;
    TimeMs mShownQuarter = -1; // the quarter second of the official clock last drawn
    int mRedraws = 0;
};

} // namespace pelagor
