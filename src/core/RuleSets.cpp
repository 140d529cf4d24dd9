// The rule sets as data, and the one function that scores by them.
#include "core/RuleSets.h"

#include <cmath>

namespace pelagor {

namespace {

std::vector<RuleSet> makeRuleSets() {
    std::vector<RuleSet> sets;

    // The program's own rule: realised − shortfall against the announced distance − |penalty|,
    // unrounded, may go below 0 (the classification keeps 0 as the least).
    RuleSet house;
    house.name = "Pelagor";
    house.shortfallPerUnit = 1;
    house.tieRule = "Igualdad de puntos: por número de participante.";
    // The penalty is typed as a number; no codes.
    house.penaltyUnit = "puntos";
    sets.push_back(house);

    // AIDA pool rules (Competition Rules 17.x): 0.2 point per second in static (1 point per
    // 5 s), 0.5 point per metre in the dynamic disciplines; the shortfall against the
    // announcement is deducted at the same rate; times in whole seconds, distances in whole
    // metres, down.
    RuleSet aida;
    aida.name = "AIDA";
    aida.pointsPerSecond = 0.2;
    aida.pointsPerMetre = 0.5;
    aida.timeStep = 1;
    aida.distanceStep = 1;
    aida.shortfallPerUnit = 1;
    aida.timedAgainstTime = true;
    aida.floorAtZero = true;
    aida.tieRule = "Igualdad de puntos: comparten el puesto.";
    // Deductions in points (Competition Rules 17.5, chapter of penalties): an early start and
    // a start 10 to 30 s late, one point per 5 s or part of them; a turn without touching the
    // wall and a pull, five points each; a start more than 30 s late, the surface protocol
    // not completed, the airways under water and any other breach of the rules disqualify.
    aida.penaltyUnit = "puntos";
    aida.penalties = {
        {"START", "Salida adelantada, por cada 5 s o fracción", 1, true, false},
        {"LATESTART", "Salida 10 a 30 s tarde, por cada 5 s o fracción", 1, true, false},
        {"TURN", "Viraje sin tocar la pared, por viraje", 5, true, false},
        {"PULL", "Impulso no permitido en salida o viraje, por vez", 5, true, false},
        {"DQLATESTART", "Salida más de 30 s tras el top", 0, false, true},
        {"DQSP", "Protocolo de superficie no cumplido", 0, false, true},
        {"DQAIRWAY", "Vías respiratorias bajo el agua", 0, false, true},
        {"DQOTHER", "Otra infracción que descalifica", 0, false, true},
    };
    sets.push_back(aida);

    // CMAS: ranked by the realised performance after deductions (metres or seconds), times in
    // whole seconds; no deduction for falling short of the announcement.
    RuleSet cmas;
    cmas.name = "CMAS";
    cmas.timeStep = 1;
    cmas.floorAtZero = true;
    cmas.tieRule = "Igualdad de marca: comparten el puesto.";
    // Deductions in the unit of the performance, one metre or one second each, as the judges
    // give them; a start outside the start window, a turn without touching the wall, the
    // surface protocol not completed, the airways under water and any other breach
    // disqualify.
    cmas.penaltyUnit = "metros o segundos";
    cmas.penalties = {
        {"DED", "Deducción de los jueces, por metro o segundo", 1, true, false},
        {"DQSTART", "Salida fuera de la ventana de salida", 0, false, true},
        {"DQTURN", "Viraje sin tocar la pared", 0, false, true},
        {"DQSP", "Protocolo de superficie no cumplido", 0, false, true},
        {"DQAIRWAY", "Vías respiratorias bajo el agua", 0, false, true},
        {"DQOTHER", "Otra infracción que descalifica", 0, false, true},
    };
    sets.push_back(cmas);
    return sets;
}

double roundedDown(double value, double step) {
    if (!(step > 0)) return value;
    // A small tolerance keeps 150.5 stored as 150.49999… on its own step.
    return std::floor(value / step + 1e-9) * step;
}

} // namespace

const std::vector<RuleSet>& ruleSets() {
    static const std::vector<RuleSet> sets = makeRuleSets();
    return sets;
}

const RuleSet* findRuleSet(std::string_view name) {
    for (const RuleSet& r : ruleSets())
        if (r.name == name) return &r;
    return nullptr;
}

const RuleSet& houseRuleSet() {
    return ruleSets().front();
}

int PenaltyCode::maxCount() const {
    return perOccurrence ? kMaxPenaltyCount : 1;
}

const PenaltyCode* findPenaltyCode(const RuleSet& rules, std::string_view code) {
    for (const PenaltyCode& p : rules.penalties)
        if (p.code == code) return &p;
    return nullptr;
}

bool isValidPenalty(const RuleSet& rules, const GivenPenalty& given) {
    const PenaltyCode* code = findPenaltyCode(rules, given.code);
    return code && given.count >= 0 && given.count <= code->maxCount();
}

double penaltyOf(const RuleSet& rules, const std::vector<GivenPenalty>& given) {
    double sum = 0;
    for (const GivenPenalty& g : given)
        if (isValidPenalty(rules, g)) {
            const PenaltyCode& code = *findPenaltyCode(rules, g.code);
            sum += code.perOccurrence ? code.deduction * static_cast<double>(g.count)
                                      : (g.count > 0 ? code.deduction : 0.0);
        }
    return sum;
}

const PenaltyCode* disqualifyingCode(const RuleSet& rules, const std::vector<GivenPenalty>& given) {
    for (const GivenPenalty& g : given)
        if (g.count > 0 && isValidPenalty(rules, g))
            if (const PenaltyCode* code = findPenaltyCode(rules, g.code); code->disqualifies)
                return code;
    return nullptr;
}

std::string penaltiesText(const std::vector<GivenPenalty>& given) {
    std::string text;
    for (const GivenPenalty& g : given) {
        if (g.count == 0) continue;
        if (!text.empty()) text += ' ';
        text += g.code;
        if (g.count != 1) text += "\u00d7" + std::to_string(g.count);
    }
    return text;
}

double rulePoints(const RuleSet& rules, Outcome outcome, bool timed, double realised,
                  double announcedDistance, double announcedSeconds, double penalty,
                  bool disqualified) {
    if (outcome != Outcome::OK || disqualified || !(realised > 0)) return 0.0;
    const double perUnit = timed ? rules.pointsPerSecond : rules.pointsPerMetre;
    const double value = roundedDown(realised, timed ? rules.timeStep : rules.distanceStep);
    const double announced = timed && rules.timedAgainstTime ? announcedSeconds : announcedDistance;
    const double shortfall = announced - value;
    // In this order, so that the house rule gives to the last bit what it always gave.
    double points = value * perUnit;
    if (rules.shortfallPerUnit > 0 && shortfall > 0)
        points = points - shortfall * perUnit * rules.shortfallPerUnit;
    points = points - std::fabs(penalty);
    return rules.floorAtZero && points < 0 ? 0.0 : points;
}

Card resultCard(bool outcomeEntered, Outcome outcome, double penalty, bool disqualified) {
    if (!outcomeEntered) return Card::None;
    if (outcome != Outcome::OK || disqualified) return Card::Red;
    return penalty != 0 ? Card::Yellow : Card::White;
}

std::string_view cardText(Card card) {
    switch (card) {
    case Card::White:
        return "Blanca";
    case Card::Yellow:
        return "Amarilla";
    case Card::Red:
        return "Roja";
    case Card::None:
        break;
    }
    return "";
}

} // namespace pelagor
