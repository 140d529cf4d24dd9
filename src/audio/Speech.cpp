// Rendering Spanish text into samples with eSpeak NG, and the wake-up tone.
#include "audio/Voice.h"

#include <espeak-ng/espeak_ng.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace pelagor::audio {
namespace {

// eSpeak NG keeps its state in globals, and a rendering may look back into buffers that an
// earlier one left on the stack of the thread it ran on: from another thread that memory holds
// whatever that thread now does, and the synthesiser can run off into it. So one thread of the
// engine's own initialises the library, renders every text and terminates it at exit; callers
// from any thread queue their text and wait for the samples.
class Engine {
public:
    static Engine& instance() {
        static Engine engine;
        return engine;
    }

    Speech render(const std::string& utf8Text) {
        std::packaged_task<Speech()> job([this, &utf8Text] { return synthesise(utf8Text); });
        auto result = job.get_future();
        {
            std::lock_guard lock(mMutex);
            mJobs.push_back(std::move(job));
        }
        mWake.notify_one();
        return result.get();
    }

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

private:
    Engine() : mThread([this] { run(); }) {}

    ~Engine() {
        {
            std::lock_guard lock(mMutex);
            mStopping = true;
        }
        mWake.notify_one();
        mThread.join();
    }

    void run() {
        initialise();
        for (;;) {
            std::packaged_task<Speech()> job;
            {
                std::unique_lock lock(mMutex);
                mWake.wait(lock, [this] { return mStopping || !mJobs.empty(); });
                if (mJobs.empty()) break;
                job = std::move(mJobs.front());
                mJobs.pop_front();
            }
            job();
        }
        if (mInitialised) espeak_ng_Terminate();
    }

    void initialise() {
        // The plain initialiser ends the whole process when the voice data is missing; the
        // status-returning one lets the program go on without a voice.
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        espeak_ng_ClearErrorContext(&context);
        if (status != ENS_OK) {
            mError = "No se encuentran los datos de la voz (eSpeak NG): " + message(status) +
                     ". Instale el paquete espeak-ng-data.";
            return;
        }
        mInitialised = true;
        status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        if (status != ENS_OK) {
            mError = "La voz (eSpeak NG) no pudo prepararse: " + message(status) + ".";
            return;
        }
        mSampleRate = espeak_ng_GetSampleRate();
        espeak_SetSynthCallback(&Engine::collect);
        status = espeak_ng_SetVoiceByName("es");
        if (status != ENS_OK)
            mError = "No está instalada la voz española de eSpeak NG (" + message(status) +
                     "). Instale el paquete espeak-ng-data.";
    }

    // Runs on the engine's thread only.
    Speech synthesise(const std::string& utf8Text) {
        if (!mError.empty()) throw std::runtime_error(mError);
        Speech speech;
        speech.sampleRate = mSampleRate;
        if (utf8Text.empty()) return speech;
        mTarget = &speech.samples;
        const espeak_ng_STATUS status =
            espeak_ng_Synthesize(utf8Text.c_str(), utf8Text.size() + 1, 0, POS_CHARACTER, 0,
                                 espeakCHARS_UTF8, nullptr, nullptr);
        mTarget = nullptr;
        if (status != ENS_OK)
            throw std::runtime_error("La voz no pudo pronunciar el texto (" + message(status) +
                                     ").");
        return speech;
    }

    static std::string message(espeak_ng_STATUS status) {
        char text[512] = {};
        espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
        return text;
    }

    // Called by eSpeak NG inside espeak_ng_Synthesize, on the engine's thread.
    static int collect(short* samples, int count, espeak_EVENT*) {
        auto* target = instance().mTarget;
        if (target && samples && count > 0) target->insert(target->end(), samples, samples + count);
        return 0;
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::packaged_task<Speech()>> mJobs;
    bool mStopping = false;
    // Touched by the engine's thread only.
    std::string mError;
    bool mInitialised = false;
    int mSampleRate = 22050;
    std::vector<std::int16_t>* mTarget = nullptr;
    std::thread mThread; // last: starts once everything above exists
};

} // namespace

Speech renderSpeech(const std::string& utf8Text) {
    return Engine::instance().render(utf8Text);
}

Speech wakeTone(int sampleRate) {
    constexpr double frequency = 880.0;
    constexpr double duration = 0.150;
    constexpr double fade = 0.015; // no click at either end
    constexpr double amplitude = 0.5 * 32767;
    if (sampleRate <= 0) throw std::invalid_argument("frecuencia de muestreo no válida");
    Speech tone;
    tone.sampleRate = sampleRate;
    const auto count = static_cast<std::size_t>(std::lround(duration * sampleRate));
    const double fadeSamples = fade * sampleRate;
    tone.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double edge = static_cast<double>(std::min(i, count - 1 - i));
        const double envelope = edge < fadeSamples ? edge / fadeSamples : 1.0;
        tone.samples[i] = static_cast<std::int16_t>(
            std::lround(amplitude * envelope * std::sin(2.0 * std::numbers::pi * frequency * t)));
    }
    return tone;
}

} // namespace pelagor::audio
