// The recording voice, and the system voice on a machine without an audio output.
#include "audio/Voice.h"

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace pelagor::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(RecordingVoice, KeepsEveryCallInOrderWithItsTimeFromAnyThread) {
    RecordingVoice voice;
    voice.speak("Calle uno, Ana Pérez, tres minutos", true);
    voice.speak("Top", false);
    std::thread other([&voice] { voice.speak("Diez", false); });
    other.join();

    using Call = std::pair<std::string, bool>;
    EXPECT_EQ(voice.calls(),
              (std::vector<Call>{
                  {"Calle uno, Ana Pérez, tres minutos", true}, {"Top", false}, {"Diez", false}}));
    const auto times = voice.times();
    ASSERT_EQ(times.size(), 3u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_LE(times.back(), Clock::now());

    voice.clear();
    EXPECT_TRUE(voice.calls().empty());
    EXPECT_TRUE(voice.times().empty());
}

// The system voice needs a Qt application object, as in the program.
class SystemVoiceTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "audio_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }

    void SetUp() override {
        if (!QMediaDevices::defaultAudioOutput().isNull())
            GTEST_SKIP() << "this machine has an audio output";
    }
};

template <typename Predicate> bool waitFor(Predicate done, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST_F(SystemVoiceTest, WithoutAudioOutputSaysSoOnceAndKeepsAcceptingCalls) {
    std::mutex mutex;
    std::vector<std::string> problems;
    std::atomic<int> reports = 0;
    auto voice = makeSystemVoice([&](const std::string& message) {
        std::lock_guard lock(mutex);
        problems.push_back(message);
        ++reports;
    });

    // speak() only queues: it must come back long before anything could be rendered or played.
    auto longest = Clock::duration::zero();
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        voice->speak("Calle dos, Ana Pérez, tres minutos", i % 2 == 0);
        longest = std::max(longest, Clock::now() - start);
    }
    EXPECT_LT(longest, 20ms);

    ASSERT_TRUE(waitFor([&] { return reports > 0; }, 5s));
    voice->speak("Top", true);
    std::this_thread::sleep_for(200ms);

    const auto start = Clock::now();
    voice.reset(); // joins the worker
    EXPECT_LT(Clock::now() - start, 1s);

    std::lock_guard lock(mutex);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("No hay salida de audio"), std::string::npos) << problems[0];
}

TEST_F(SystemVoiceTest, ShutsDownCleanlyWithCallsQueuedAndNoOneToTell) {
    for (const bool throwingReport : {false, true}) {
        SCOPED_TRACE(throwingReport);
        std::function<void(const std::string&)> onProblem;
        if (throwingReport)
            onProblem = [](const std::string&) { throw std::runtime_error("no window"); };
        auto voice = makeSystemVoice(onProblem);
        for (int i = 0; i < 100; ++i)
            voice->speak("Un minuto", false);
        const auto start = Clock::now();
        voice.reset();
        EXPECT_LT(Clock::now() - start, 1s);
    }
}

} // namespace
} // namespace pelagor::audio
