// Entering results with the keyboard alone, as a judge at the pool does: Enter on the results
// grid opens the athlete, Enter in the dialog saves and opens the next one in start order,
// letters choose the outcome, digits type a time, a value far from the announcement is
// questioned, Escape cancels, and an order by result follows each save.
#include "WindowFixture.h"

#include "core/Regional.h"
#include "dialogs/TfIntroResult.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>

#include <algorithm>
#include <string>
#include <vector>

namespace pelagor {
namespace {

using test::WindowFixture;

class KeyboardEntry : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        RegionalSettings r;
        r.decimalSeparator = ".";
        setRegional(r);
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        d = fIntroResult;
    }
    // A competition "Copa" with the given announcements: DIN distances and STA times in
    // seconds, athlete i+1 named "Atleta i+1"; the results page open on DIN.
    void openResults(const std::vector<double>& din, const std::vector<int>& sta = {}) {
        std::string s = "insert into competiciones (Nombre) values ('Copa');"
                        "insert into Tipos_Apneas values (1, 'DIN'), (1, 'STA');";
        for (std::size_t i = 0; i < std::max(din.size(), sta.size()); ++i)
            s += "insert into participantes (id_comp, id_part, Nombre) values (1, " +
                 std::to_string(i + 1) + ", 'Atleta " + std::to_string(i + 1) + "');";
        for (std::size_t i = 0; i < din.size(); ++i)
            s += "insert into marcas values (1, " + std::to_string(i + 1) + ", 'DIN', " +
                 std::to_string(din[i]) + ", 0, 0);";
        for (std::size_t i = 0; i < sta.size(); ++i)
            s += "insert into marcas values (1, " + std::to_string(i + 1) + ", 'STA', NULL, " +
                 std::to_string(sta[i] / 60) + ", " + std::to_string(sta[i] % 60) + ");";
        exec(s);
        reloadCompetitions();
        click("BCompeticiones");
        click("BResultados");
        ASSERT_EQ(page(), QStringLiteral("TIResultados"));
        grid()->setFocus();
        QApplication::processEvents();
    }
    QTableView* grid() { return find<QTableView>("GridResultados"); }
    QWidget* focus() { return QApplication::focusWidget(); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        ASSERT_NE(focus(), nullptr);
        QTest::keyClick(focus(), k, m);
        QApplication::processEvents();
    }
    void keys(const std::string& text) {
        for (const char ch : text) {
            ASSERT_NE(focus(), nullptr);
            QTest::keyClicks(focus(), QString(QLatin1Char(ch)));
            QApplication::processEvents();
        }
    }
    // Enter on the grid, which must open the dialog on the athlete named.
    void openByEnter(const QString& name) {
        ASSERT_EQ(focus(), grid());
        key(Qt::Key_Return);
        ASSERT_TRUE(d->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        EXPECT_EQ(d->LIntroResNombre->text(), name);
    }
    std::string stored(const char* code) {
        return sql("select group_concat(id_part || ' ' || quote(Unidades) || ' ' || "
                   "quote(Resultado) || ' ' || quote(Penal) || ' ' || quote(Observaciones), '; ')"
                   " from (select * from resultados where Cod_apnea = '" +
                   std::string(code) + "' order by id_part)");
    }
    // The discipline after the one shown, chosen with the keyboard; back to the grid.
    void nextDiscipline() {
        QTest::keyClick(find<QComboBox>("CBModalidadResultados"), Qt::Key_Down);
        QApplication::processEvents();
        grid()->setFocus();
        QApplication::processEvents();
    }
    // Alt+G, "Guardar": saves and closes, once the button's press has been shown.
    void guardar() {
        key(Qt::Key_G, Qt::AltModifier);
        for (int i = 0; i < 100 && d->isVisible(); ++i)
            QTest::qWait(10);
        ASSERT_FALSE(d->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    // Every result back to empty, the grid on its first row.
    void clearResults() {
        exec("update resultados set Unidades = NULL, Resultado = NULL");
        DM->QResultados.refresh();
        grid()->setFocus();
        key(Qt::Key_Home, Qt::ControlModifier);
    }
    std::vector<std::string> gridIds() { return columnTexts("GridResultados", 0); }

    TfIntroResult* d = nullptr;
};

TEST_F(KeyboardEntry, TwentyResultsEnteredByKeyboardAloneAreStoredExactly) {
    // Twenty distances, two of them alike (start order then goes by number), and five times.
    const std::vector<double> din{95, 60, 72.5, 110, 45, 80, 60, 101, 88, 52,
                                  77, 66, 90,   120, 58, 83, 70, 99,  64, 75};
    const std::vector<int> sta{300, 240, 360, 270, 330};
    openResults(din, sta);
    struct Entry {
        int part;
        std::string typed;    // after the dialog opened on the athlete, before Enter
        std::string expected; // Unidades Resultado Penal Observaciones, as quoted
    };
    // In start order: the announced distance, lowest first.
    std::vector<int> order(din.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i) + 1;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return din[a - 1] < din[b - 1]; });
    const std::vector<std::string> outcomes{
        "o50", "b",   "o60\t1", "n", "o70.5", "o45",   "B",   "o72.5\t2.5", "o66",        "o30",
        "n",   "o77", "O80\t3", "b", "o84",   "o88.5", "o90", "o101",       "o100\t0.5x", "o181"};
    ASSERT_EQ(outcomes.size(), order.size());

    openByEnter(QStringLiteral("Atleta 5")); // the grid starts on the lowest announcement
    std::vector<std::string> expected(din.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int part = order[i];
        SCOPED_TRACE(part);
        ASSERT_TRUE(d->isVisible());
        EXPECT_EQ(d->LIntroResNombre->text(), QStringLiteral("Atleta %1").arg(part));
        // "o72.5\t2.5": outcome letter, realised, Tab, penalty; a trailing "x" adds a remark.
        std::string typed = outcomes[i];
        const bool remark = typed.back() == 'x';
        if (remark) typed.pop_back();
        const auto tab = typed.find('\t');
        keys(typed.substr(0, tab));
        std::string penalty = "NULL";
        if (tab != std::string::npos) {
            key(Qt::Key_Tab);
            ASSERT_EQ(focus(), d->NBPenal);
            keys(typed.substr(tab + 1));
            penalty = typed.substr(tab + 1);
            if (penalty.find('.') == std::string::npos) penalty += ".0";
        }
        std::string remarks = "NULL";
        if (remark) {
            key(Qt::Key_O, Qt::AltModifier); // to the remarks, where letters are text
            ASSERT_EQ(focus(), d->EObservaciones);
            keys("bonita");
            remarks = "'bonita'";
        }
        const char outcome = static_cast<char>(std::tolower(typed[0]));
        std::string realised = outcome == 'o' ? typed.substr(1, tab - 1) : "NULL";
        if (realised != "NULL" && realised.find('.') == std::string::npos) realised += ".0";
        expected[static_cast<std::size_t>(part - 1)] = std::to_string(part) + " " + realised + " " +
                                                       (outcome == 'o'   ? "1"
                                                        : outcome == 'b' ? "0"
                                                                         : "-1") +
                                                       " " + penalty + " " + remarks;
        key(Qt::Key_Return);
    }
    EXPECT_FALSE(d->isVisible()); // the last athlete closes the dialog
    std::string all;
    for (const auto& e : expected)
        all += (all.empty() ? "" : "; ") + e;
    EXPECT_EQ(stored("DIN"), all);
    // 30 against 75 and 181 against 120 were questioned, and saved on "Sí".
    EXPECT_EQ(boxes.texts.size(), 2u);

    // The timed discipline: the selector by keyboard, back to the grid, Enter.
    boxes.texts.clear();
    nextDiscipline();
    openByEnter(QStringLiteral("Atleta 2")); // 4:00
    const struct {
        const char* name;
        const char* typed;
    } times[] = {{"Atleta 2", "o0410"}, // 240 s announced
                 {"Atleta 4", "n"},     // 270
                 {"Atleta 1", "o545"},  // 300
                 {"Atleta 5", "o5:5"},  // 330
                 {"Atleta 3", "b"}};    // 360
    for (const auto& t : times) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(d->LIntroResNombre->text(), QString::fromLatin1(t.name));
        keys(t.typed);
        key(Qt::Key_Enter, Qt::KeypadModifier);
    }
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(stored("STA"), "1 345.0 1 NULL NULL; 2 250.0 1 NULL NULL; 3 NULL 0 NULL NULL; "
                             "4 NULL -1 NULL NULL; 5 305.0 1 NULL NULL");
    EXPECT_TRUE(boxes.texts.empty());
}

// Under AIDA the codes follow the realised distance in the Tab order: a number for a counted
// code, Space for a code given once. Twenty athletes with white, yellow and red cards.
TEST_F(KeyboardEntry, TwentyAidaResultsWithPenaltyCodesByKeyboardAlone) {
    std::vector<double> din;
    for (int i = 0; i < 20; ++i)
        din.push_back(50 + 5 * i); // start order is the participant number
    openResults(din);
    DM->setRuleSet(db::Value{std::int64_t{1}}, "AIDA");
    const std::vector<std::string> codeOrder{"START", "LATESTART", "TURN",  "PULL",
                                             "DQLATESTART", "DQSP", "DQAIRWAY", "DQOTHER"};
    // Outcome and realised, then "|<code's place>:<count>" or "|<code's place> " (Space).
    const std::vector<std::string> entries{
        "o50",  "o55|0:2", "b",      "o60|2:1", "n",         "o75|5 ",  "o80",
        "o85|0:1|2:2",     "o91",    "o90|1:3", "b",         "o100|4 ", "o110",
        "o120|3:1",        "n",      "o125|2:1|6 ",          "o130",    "o100|7 ",
        "o140|0:1",        "o150"};
    ASSERT_EQ(entries.size(), din.size());

    openByEnter(QStringLiteral("Atleta 1"));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i]);
        ASSERT_TRUE(d->isVisible());
        EXPECT_EQ(d->LIntroResNombre->text(), QStringLiteral("Atleta %1").arg(i + 1));
        std::string entry = entries[i];
        const auto bar = entry.find('|');
        keys(entry.substr(0, bar));
        int place = -1;
        for (std::size_t at = bar; at != std::string::npos;) {
            const auto end = entry.find('|', at + 1);
            const std::string code = entry.substr(at + 1, end - at - 1);
            const int wanted = code[0] - '0';
            for (; place < wanted; ++place)
                key(Qt::Key_Tab);
            ASSERT_TRUE(focus()->objectName().endsWith(
                QString::fromStdString("_" + codeOrder[static_cast<std::size_t>(wanted)])))
                << focus()->objectName().toStdString();
            if (code[1] == ' ')
                key(Qt::Key_Space);
            else
                keys(code.substr(2));
            at = end;
        }
        key(Qt::Key_Return);
    }
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(stored("DIN"),
              "1 50.0 1 NULL NULL; 2 55.0 1 2.0 NULL; 3 NULL 0 NULL NULL; 4 60.0 1 5.0 NULL; "
              "5 NULL -1 NULL NULL; 6 75.0 1 NULL NULL; 7 80.0 1 NULL NULL; "
              "8 85.0 1 11.0 NULL; 9 91.0 1 NULL NULL; 10 90.0 1 3.0 NULL; "
              "11 NULL 0 NULL NULL; 12 100.0 1 NULL NULL; 13 110.0 1 NULL NULL; "
              "14 120.0 1 5.0 NULL; 15 NULL -1 NULL NULL; 16 125.0 1 5.0 NULL; "
              "17 130.0 1 NULL NULL; 18 100.0 1 NULL NULL; 19 140.0 1 1.0 NULL; "
              "20 150.0 1 NULL NULL");
    EXPECT_EQ(sql("select id_part || ':' || codigo || '=' || veces from "
                  "penalizaciones_resultado order by id_part, codigo"),
              "2:START=2;4:TURN=1;6:DQSP=1;8:START=1;8:TURN=2;10:LATESTART=3;"
              "12:DQLATESTART=1;14:PULL=1;16:DQAIRWAY=1;16:TURN=1;18:DQOTHER=1;19:START=1");
    // Every change is in the history: each athlete's fields in the order they were saved.
    EXPECT_EQ(sql("select group_concat(line, ' ') from (select id_part || ':' || "
                  "group_concat(campo || '=' || nuevo, ',') as line from (select * from "
                  "historial_resultados order by id_part, rowid) group by id_part order by "
                  "id_part)"),
              "1:Resultado=1,Unidades=50.0 "
              "2:Resultado=1,Unidades=55.0,Penal=2.0,Penalizaciones=START\u00d72 "
              "3:Resultado=0 "
              "4:Resultado=1,Unidades=60.0,Penal=5.0,Penalizaciones=TURN "
              "5:Resultado=-1 "
              "6:Resultado=1,Unidades=75.0,Penalizaciones=DQSP "
              "7:Resultado=1,Unidades=80.0 "
              "8:Resultado=1,Unidades=85.0,Penal=11.0,Penalizaciones=START TURN\u00d72 "
              "9:Resultado=1,Unidades=91.0 "
              "10:Resultado=1,Unidades=90.0,Penal=3.0,Penalizaciones=LATESTART\u00d73 "
              "11:Resultado=0 "
              "12:Resultado=1,Unidades=100.0,Penalizaciones=DQLATESTART "
              "13:Resultado=1,Unidades=110.0 "
              "14:Resultado=1,Unidades=120.0,Penal=5.0,Penalizaciones=PULL "
              "15:Resultado=-1 "
              "16:Resultado=1,Unidades=125.0,Penal=5.0,Penalizaciones=TURN DQAIRWAY "
              "17:Resultado=1,Unidades=130.0 "
              "18:Resultado=1,Unidades=100.0,Penalizaciones=DQOTHER "
              "19:Resultado=1,Unidades=140.0,Penal=1.0,Penalizaciones=START "
              "20:Resultado=1,Unidades=150.0");
    // The cards and the codes in the grid, and the points under AIDA.
    const auto* model = grid()->model();
    const int card = model->columnCount() - 2;
    EXPECT_EQ(columnTexts("GridResultados", card),
              (std::vector<std::string>{"Blanca", "Amarilla", "Roja",   "Amarilla", "Roja",
                                        "Roja",   "Blanca",   "Amarilla", "Blanca", "Amarilla",
                                        "Roja",   "Roja",     "Blanca", "Amarilla", "Roja",
                                        "Roja",   "Blanca",   "Roja",   "Amarilla", "Blanca"}));
    EXPECT_EQ(columnTexts("GridResultados", card + 1)[7], "START TURN\u00d72");
    click("BcalcularResultados");
    EXPECT_EQ(sql("select group_concat(Puntos, ' ') from (select Puntos from resultados where "
                  "Cod_apnea = 'DIN' and id_part in (1, 2, 4, 6, 8, 9) order by id_part)"),
              "25.0 25.5 22.5 0.0 31.5 45.5");
}

TEST_F(KeyboardEntry, DigitsTypedIntoTheTimeReadAsMinutesAndSeconds) {
    openResults({}, {0});
    nextDiscipline();
    ASSERT_EQ(find<QComboBox>("CBModalidadResultados")->currentText(), QStringLiteral("STA"));
    const struct {
        const char* typed; // after choosing OK
        QString shown;
        const char* stored;
    } cases[] = {
        {"610", QStringLiteral("06:10"), "370.0"},
        {"0610", QStringLiteral("06:10"), "370.0"},
        {"45", QStringLiteral("00:45"), "45.0"},
        {"6:10", QStringLiteral("06:10"), "370.0"},
        {"1:5", QStringLiteral("01:05"), "65.0"},
        {"6100\b", QStringLiteral("06:10"), "370.0"}, // Backspace takes the last digit back
        {"7500", QStringLiteral("59:59"), "3599.0"},  // as far as the editor reaches
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        clearResults();
        grid()->setFocus();
        openByEnter(QStringLiteral("Atleta 1"));
        keys("o");
        ASSERT_EQ(focus(), d->TEMR);
        for (const char ch : std::string(c.typed)) {
            if (ch == '\b')
                key(Qt::Key_Backspace);
            else
                keys(std::string(1, ch));
        }
        EXPECT_EQ(d->TEMR->text(), c.shown);
        guardar();
        EXPECT_EQ(sql("select quote(Unidades) from resultados"), c.stored);
    }
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(KeyboardEntry, AValueFarFromTheAnnouncementIsQuestionedOnce) {
    openResults({80, 90}, {300});
    const struct {
        const char* code;
        const char* typed;
        bool asked;
    } cases[] = {
        {"DIN", "40", true},    {"DIN", "40.5", false}, {"DIN", "120", false},
        {"DIN", "120.5", true}, {"DIN", "0", true},     {"STA", "230", true}, // 2:30 of 5:00
        {"STA", "231", false},
    };
    auto choose = [this](const char* code) {
        auto* selector = find<QComboBox>("CBModalidadResultados");
        selector->setCurrentIndex(selector->findText(QString::fromLatin1(code)));
        QApplication::processEvents();
        grid()->setFocus();
    };
    std::vector<QString> questions;
    for (const auto& c : cases)
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            SCOPED_TRACE(std::string(c.code) + " " + c.typed + " " + std::to_string(answer));
            clearResults();
            choose(c.code);
            boxes.texts.clear();
            boxes.reply = answer;
            openByEnter(QStringLiteral("Atleta 1"));
            keys(std::string("o") + c.typed);
            key(Qt::Key_Return);
            EXPECT_EQ(boxes.texts.size(), c.asked ? 1u : 0u);
            questions.insert(questions.end(), boxes.texts.begin(), boxes.texts.end());
            const bool saved = !c.asked || answer == QMessageBox::Yes;
            EXPECT_EQ(sql("select Resultado is not null from resultados where id_part = 1 and "
                          "Cod_apnea = '" +
                          std::string(c.code) + "'"),
                      saved ? "1" : "0");
            if (!saved) {
                // "No": the dialog stays on the athlete with the typing, ready to be typed again.
                ASSERT_TRUE(d->isVisible());
                EXPECT_EQ(d->LIntroResNombre->text(), QStringLiteral("Atleta 1"));
                EXPECT_TRUE(d->RBOk->isChecked());
                EXPECT_TRUE(focus() == d->NBMR || focus() == d->TEMR);
                key(Qt::Key_Escape);
            } else if (std::string(c.code) == "DIN") {
                EXPECT_EQ(d->LIntroResNombre->text(), QStringLiteral("Atleta 2"));
                key(Qt::Key_Escape);
            }
            EXPECT_FALSE(d->isVisible());
        }
    for (const QString& text :
         {QStringLiteral("La marca realizada (120.5) es más de una vez y media la anunciada "
                         "(80).\n¿Guardar el resultado así?"),
          QStringLiteral("La marca realizada (02:30) es la mitad o menos de la anunciada "
                         "(05:00).\n¿Guardar el resultado así?")})
        EXPECT_NE(std::find(questions.begin(), questions.end(), text), questions.end())
            << text.toStdString();
}

TEST_F(KeyboardEntry, EscapeCancelsAndLettersInTheRemarksAreText) {
    openResults({80, 90});
    openByEnter(QStringLiteral("Atleta 1"));
    keys("o82");
    key(Qt::Key_O, Qt::AltModifier);
    keys("Bonito no");
    EXPECT_TRUE(d->RBOk->isChecked()); // B, N and O were typed as text
    EXPECT_EQ(d->EObservaciones->text(), QStringLiteral("Bonito no"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(stored("DIN"), "1 NULL NULL NULL NULL; 2 NULL NULL NULL NULL");
    // The underlined letters choose as well.
    grid()->setFocus();
    openByEnter(QStringLiteral("Atleta 1"));
    key(Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(d->RBNp->isChecked());
    key(Qt::Key_K, Qt::AltModifier);
    EXPECT_TRUE(d->RBOk->isChecked());
    EXPECT_EQ(focus(), d->NBMR);
    key(Qt::Key_B, Qt::AltModifier);
    key(Qt::Key_Return);
    EXPECT_EQ(stored("DIN"), "1 NULL 0 NULL NULL; 2 NULL NULL NULL NULL");
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(KeyboardEntry, AnOrderByResultFollowsEachSaveWithTheSelection) {
    openResults({60, 70, 80, 90});
    exec("update resultados set Resultado = 1, Unidades = Marca_anunciada");
    find<QRadioButton>("RBOrdenResultado")->click();
    QApplication::processEvents();
    ASSERT_EQ(gridIds(), (std::vector<std::string>{"4", "3", "2", "1"}));
    grid()->setFocus();
    key(Qt::Key_End, Qt::ControlModifier); // the last row: athlete 1, 60 m
    openByEnter(QStringLiteral("Atleta 1"));
    keys("o85");
    guardar();
    EXPECT_EQ(gridIds(), (std::vector<std::string>{"4", "1", "3", "2"}));
    EXPECT_EQ(grid()->currentIndex().row(), 1); // the selection went with the athlete
    // Save and next goes in start order, not the grid's, and the grid follows each save.
    ASSERT_EQ(focus(), grid());
    openByEnter(QStringLiteral("Atleta 1"));
    keys("b");
    key(Qt::Key_Return);
    EXPECT_EQ(gridIds(), (std::vector<std::string>{"4", "3", "2", "1"}));
    EXPECT_EQ(d->LIntroResNombre->text(), QStringLiteral("Atleta 2"));
    EXPECT_EQ(grid()->currentIndex().row(), 2); // on the athlete the dialog shows
    keys("o95");
    key(Qt::Key_Return);
    EXPECT_EQ(gridIds(), (std::vector<std::string>{"2", "4", "3", "1"}));
    EXPECT_EQ(d->LIntroResNombre->text(), QStringLiteral("Atleta 3"));
    key(Qt::Key_Escape);
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
} // namespace pelagor
