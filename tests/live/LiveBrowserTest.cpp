// A real browser reading the results page while the program runs: a result saved in the
// window appears there within two seconds, the countdown runs, and a hostile name is text.
#include "LiveWindowFixture.h"

#include "HeadlessChromium.h"

#include <QElapsedTimer>

namespace pelagor {
namespace {

class LiveBrowser : public test::LiveWindowFixture {};

TEST_F(LiveBrowser, AResultSavedInTheWindowAppearsInTheBrowserWithinTwoSeconds) {
    if (!test::HeadlessChromium::available()) GTEST_SKIP() << "Chromium is not installed";
    exec("update participantes set Nombre = '<img src=x onerror=\"document.title=1\">Bea' "
         "where id_part = 2");
    insertResult("DIN", 1, "75, 0, 0, 0, 0, NULL, NULL");
    insertResult("DIN", 2, "60, 0, 50, 0, 50, NULL, 1");
    exec("insert into marcas values (1, 1, 'DIN', 75, 0, 0), (1, 2, 'DIN', 60, 0, 0)");
    DM->actualizar();
    const int port = freePort();
    ASSERT_TRUE(w->publicar(port));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    test::HeadlessChromium browser(dir.path() / "perfil",
                                   [] { QApplication::processEvents(QEventLoop::AllEvents, 2); });
    ASSERT_TRUE(browser.start());
    ASSERT_TRUE(browser.open(base + "/resultados"));
    const auto text = [&] {
        return browser.evaluate("document.body ? document.body.innerText : ''");
    };
    ASSERT_TRUE(pumpUntil([&] { return text().find("Copa") != std::string::npos; }, 20000))
        << text();
    // The hostile name shows as text and ran nothing.
    EXPECT_NE(text().find("<img src=x onerror=\"document.title=1\">Bea"), std::string::npos);
    EXPECT_NE(browser.evaluate("document.title"), "1");
    EXPECT_EQ(text().find("Ana"), std::string::npos);
    // The page has asked for the status once: it follows from now on.
    ASSERT_TRUE(pumpUntil(
        [&] { return !browser.evaluate("String(document.body.dataset.version)").empty(); }, 5000));

    QElapsedTimer clock;
    clock.start();
    saveThroughDialog("DIN", 1, 82.25);
    const bool seen = pumpUntil([&] { return text().find("82.25") != std::string::npos; }, 5000);
    const qint64 took = clock.elapsed();
    ASSERT_TRUE(seen) << text();
    EXPECT_LE(took, 2000) << "the browser showed the result after " << took << " ms";
    EXPECT_NE(text().find("Ana"), std::string::npos);
    RecordProperty("browser_ms", static_cast<int>(took));
    std::printf("[ browser ] a saved result shown by Chromium after %lld ms\n",
                static_cast<long long>(took));

    // The start list counts down to the next top on the desk's clock.
    ASSERT_TRUE(browser.open(base + "/salidas"));
    ASSERT_TRUE(pumpUntil(
        [&] {
            const std::string t = text();
            return t.find("Próximo top") != std::string::npos ||
                   t.find("Sin más tops programados") != std::string::npos;
        },
        10000))
        << text();
}

} // namespace
} // namespace pelagor
