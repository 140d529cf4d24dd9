// The voice that plays the calls through the default audio output, from a thread of its own.
#include "audio/Voice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>
#include <QMediaDevices>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <deque>
#include <exception>
#include <set>

namespace pelagor::audio {
namespace {

struct Call {
    std::string text;
    bool wakeToneFirst = false;
};

// What speak() and the worker share.
struct Shared {
    std::mutex mutex;
    std::deque<Call> queue;
    QObject* player = nullptr; // the worker's, while its loop runs
};

// Lives in the worker thread: renders the next call and plays it, one at a time.
class Player : public QObject {
public:
    Player(Shared& shared, std::function<void(const std::string&)> onProblem)
        : mShared(shared), mOnProblem(std::move(onProblem)) {
        mWatchdog.setSingleShot(true);
        QObject::connect(&mWatchdog, &QTimer::timeout, this, [this] { finish(); });
    }

    ~Player() override { stopSink(); }

    // Starts the next queued call unless one is playing.
    void pump() {
        while (!mSink) {
            Call call;
            {
                std::lock_guard lock(mShared.mutex);
                if (mShared.queue.empty()) return;
                call = std::move(mShared.queue.front());
                mShared.queue.pop_front();
            }
            play(call);
        }
    }

private:
    void play(const Call& call) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            problem("No hay salida de audio: las llamadas no se oirán.");
            return;
        }
        Speech speech;
        try {
            speech = renderSpeech(call.text);
        } catch (const std::exception& e) {
            problem(e.what());
            return;
        }
        QByteArray bytes;
        if (call.wakeToneFirst) {
            const Speech tone = wakeTone(speech.sampleRate);
            // A pause after the tone, so the speaker is awake before the first word.
            const std::vector<std::int16_t> gap(static_cast<std::size_t>(speech.sampleRate / 5));
            append(bytes, tone.samples);
            append(bytes, gap);
        }
        append(bytes, speech.samples);
        if (bytes.isEmpty()) return;

        QAudioFormat format;
        format.setSampleRate(speech.sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) {
            problem("La salida de audio no admite el formato de la voz.");
            return;
        }
        mBuffer = new QBuffer(this);
        mBuffer->setData(bytes);
        mBuffer->open(QIODevice::ReadOnly);
        mSink = new QAudioSink(device, format, this);
        QObject::connect(mSink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            if (!mSink) return;
            if (mSink->error() != QAudio::NoError && mSink->error() != QAudio::UnderrunError) {
                problem("La salida de audio ha fallado: las llamadas no se oirán.");
                finish();
            } else if (state == QAudio::IdleState || state == QAudio::StoppedState) {
                finish();
            }
        });
        mSink->start(mBuffer);
        if (mSink->error() != QAudio::NoError) {
            problem("La salida de audio ha fallado: las llamadas no se oirán.");
            stopSink();
            return;
        }
        // Should the output never report the end, the next call still comes.
        const int millis =
            static_cast<int>(speech.seconds() * 1000.0) + (call.wakeToneFirst ? 400 : 0) + 2000;
        mWatchdog.start(millis);
    }

    void finish() {
        stopSink();
        QTimer::singleShot(0, this, [this] { pump(); });
    }

    void stopSink() {
        mWatchdog.stop();
        if (mSink) {
            QAudioSink* sink = mSink;
            mSink = nullptr; // stop() reports a state change: it must find nothing playing
            sink->stop();
            // This may run inside the sink's own signal: deleted once that has returned.
            sink->deleteLater();
        }
        if (mBuffer) mBuffer->deleteLater();
        mBuffer = nullptr;
    }

    void problem(const std::string& message) {
        if (!mReported.insert(message).second || !mOnProblem) return;
        try {
            mOnProblem(message);
        } catch (...) {
            // The caller's report failing must not stop the voice.
        }
    }

    static void append(QByteArray& bytes, const std::vector<std::int16_t>& samples) {
        bytes.append(reinterpret_cast<const char*>(samples.data()),
                     static_cast<qsizetype>(samples.size() * sizeof(std::int16_t)));
    }

    Shared& mShared;
    std::function<void(const std::string&)> mOnProblem;
    std::set<std::string> mReported;
    QAudioSink* mSink = nullptr;
    QBuffer* mBuffer = nullptr;
    QTimer mWatchdog;
};

class Worker : public QThread {
public:
    Worker(Shared& shared, std::function<void(const std::string&)> onProblem)
        : mShared(shared), mOnProblem(std::move(onProblem)) {}

protected:
    void run() override {
        Player player(mShared, std::move(mOnProblem));
        {
            std::lock_guard lock(mShared.mutex);
            mShared.player = &player;
        }
        player.pump(); // calls queued before the loop ran
        exec();
        std::lock_guard lock(mShared.mutex);
        mShared.player = nullptr;
        mShared.queue.clear();
    }

private:
    Shared& mShared;
    std::function<void(const std::string&)> mOnProblem;
};

class SystemVoice final : public Voice {
public:
    explicit SystemVoice(std::function<void(const std::string&)> onProblem)
        : mWorker(mShared, std::move(onProblem)) {
        mWorker.start();
    }

    ~SystemVoice() override {
        {
            std::lock_guard lock(mShared.mutex);
            mShared.queue.clear();
        }
        mWorker.quit();
        mWorker.wait();
    }

    void speak(const std::string& utf8Text, bool wakeToneFirst) override {
        std::lock_guard lock(mShared.mutex);
        mShared.queue.push_back({utf8Text, wakeToneFirst});
        if (QObject* player = mShared.player)
            QMetaObject::invokeMethod(
                player, [player] { static_cast<Player*>(player)->pump(); }, Qt::QueuedConnection);
    }

private:
    Shared mShared;
    Worker mWorker;
};

} // namespace

std::unique_ptr<Voice> makeSystemVoice(std::function<void(const std::string&)> onProblem) {
    return std::make_unique<SystemVoice>(std::move(onProblem));
}

} // namespace pelagor::audio
