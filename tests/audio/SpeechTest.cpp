// Rendering the calls with eSpeak NG, and the wake-up tone.
#include "audio/Voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace pelagor::audio {
namespace {

double rms(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (const auto s : samples)
        sum += static_cast<double>(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST(RenderSpeech, SpanishCallComesOutAsAudibleSpeech) {
    const Speech call = renderSpeech("Calle dos, Ana Pérez, tres minutos");
    EXPECT_EQ(call.sampleRate, 22050);
    ASSERT_FALSE(call.samples.empty());
    EXPECT_GT(call.seconds(), 0.8);
    EXPECT_LT(call.seconds(), 6.0);
    EXPECT_GT(rms(call.samples), 500.0); // not silence, nor a faint hiss

    const Speech shorter = renderSpeech("Top");
    EXPECT_GT(shorter.seconds(), 0.1);
    EXPECT_LT(shorter.seconds() * 2, call.seconds());
    EXPECT_TRUE(renderSpeech("").samples.empty());
}

TEST(RenderSpeech, ConcurrentCallersEachGetTheirOwnWholeCall) {
    // The synthesiser varies a call by a few samples from one rendering to the next, so the
    // calls are compared by length: two renderings mixed into one would double it.
    // The first rendering on this thread, the others on threads of their own: a synthesiser
    // used from several threads in turn has been seen to crash on exactly this.
    const std::string text = "Calle dos, Ana Pérez, tres minutos";
    const Speech alone = renderSpeech(text);
    std::vector<Speech> results(3);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result, &text] { result = renderSpeech(text); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results) {
        EXPECT_NEAR(result.seconds(), alone.seconds(), 0.05);
        EXPECT_NEAR(rms(result.samples), rms(alone.samples), rms(alone.samples) * 0.1);
    }
}

// eSpeak NG is initialised once per process, so each broken installation is tried in a fresh
// process of its own: a data folder named by ESPEAK_DATA_PATH that lacks everything, or that
// has everything except the voices.
void renderWithDataFolder(const std::filesystem::path& root, bool withAllButVoices) {
    namespace fs = std::filesystem;
    const fs::path data = root / "espeak-ng-data";
    fs::create_directories(data / "lang");
    if (withAllButVoices) {
        const fs::path real = PELAGOR_ESPEAK_DATA;
        for (const auto& entry : fs::directory_iterator(real)) {
            const auto name = entry.path().filename().string();
            if (name != "lang" && name != "voices" && name != "es_dict")
                fs::create_symlink(entry.path(), data / name);
        }
    }
    setenv("ESPEAK_DATA_PATH", root.c_str(), 1);
    try {
        renderSpeech("Top");
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::exit(3);
    }
    std::exit(0);
}

TEST(RenderSpeechDeathTest, MissingDataOrVoiceIsASpanishErrorNotAnExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* folder;
        bool withAllButVoices;
        const char* message;
    };
    const Case cases[] = {
        {"empty", false, "No se encuentran los datos de la voz"},
        {"novoice", true, "No está instalada la voz española"},
    };
    const auto root =
        std::filesystem::temp_directory_path() / ("pelagor-voice-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto folder = root / c.folder;
        EXPECT_EXIT(renderWithDataFolder(folder, c.withAllButVoices), testing::ExitedWithCode(3),
                    c.message);
    }
    std::filesystem::remove_all(root);
}

TEST(WakeTone, LastsAShortBeepAtAFirmLevelWithSoftEdges) {
    for (const int rate : {22050, 48000}) {
        SCOPED_TRACE(rate);
        const Speech tone = wakeTone(rate);
        EXPECT_EQ(tone.sampleRate, rate);
        EXPECT_NEAR(tone.seconds(), 0.150, 0.001);
        const auto [low, high] = std::minmax_element(tone.samples.begin(), tone.samples.end());
        EXPECT_NEAR(*high, 16384, 200);
        EXPECT_NEAR(*low, -16384, 200);
        // Faded in and out: no click at either end.
        EXPECT_LT(std::abs(tone.samples.front()), 100);
        EXPECT_LT(std::abs(tone.samples.back()), 100);
        EXPECT_GT(rms(tone.samples), 10000.0);
    }
    EXPECT_THROW(wakeTone(0), std::invalid_argument);
}

} // namespace
} // namespace pelagor::audio
