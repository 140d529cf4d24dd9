// The announcer's voice: Spanish text rendered offline into samples, a wake-up tone, and the
// small interface that speaks the calls (the system's audio output, or a recording fake).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pelagor::audio {

// Mono 16-bit samples at `sampleRate`.
struct Speech {
    std::vector<std::int16_t> samples;
    int sampleRate = 22050;

    double seconds() const {
        return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0.0;
    }
};

// Renders Spanish text offline with eSpeak NG (voice "es"); throws std::runtime_error with a
// Spanish message when eSpeak NG or its Spanish voice is missing. Thread-safe: the library keeps
// global state, so calls are serialised inside.
Speech renderSpeech(const std::string& utf8Text);

// A short tone (880 Hz, 150 ms, with fade in/out) that wakes a sleeping wireless speaker.
Speech wakeTone(int sampleRate = 22050);

// What speaks the calls: the real one renders and plays; tests use a recording fake.
class Voice {
public:
    virtual ~Voice() = default;
    // Queues a call; returns at once (never blocks the caller for the rendering or the playing).
    virtual void speak(const std::string& utf8Text, bool wakeToneFirst) = 0;
};

// Plays through the default audio output with Qt Multimedia from a worker thread of its own
// (a Qt application object must exist). When no audio output exists, or the output fails, or the
// text cannot be rendered, it says so once per kind of problem through `onProblem` (a Spanish
// message, called from the worker thread) and goes on silently, never throwing at the caller.
// The destructor drops what is still queued, stops the playing and joins the worker.
std::unique_ptr<Voice> makeSystemVoice(std::function<void(const std::string&)> onProblem);

// Records what it is asked to say, with the time asked (for tests). Thread-safe.
class RecordingVoice : public Voice {
public:
    using Clock = std::chrono::steady_clock;

    void speak(const std::string& utf8Text, bool wakeToneFirst) override;

    // Each call as (text, wake tone first), in the order asked.
    std::vector<std::pair<std::string, bool>> calls() const;
    // When each call was asked, in the same order.
    std::vector<Clock::time_point> times() const;
    void clear();

private:
    mutable std::mutex mMutex;
    std::vector<std::pair<std::string, bool>> mCalls;
    std::vector<Clock::time_point> mTimes;
};

} // namespace pelagor::audio
