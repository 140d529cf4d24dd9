// The timed-discipline test and the outcome codes.
#include "core/Discipline.h"

#include <cmath>

#include "core/Text.h"

namespace pelagor {

bool isTimedDiscipline(std::string_view code) {
    return equalsIgnoreCaseAscii(code, "STA") || equalsIgnoreCaseAscii(code, "EST");
}

// A missing value counts as 0, which is BO. Values such as 2 or -1 give NP.
Outcome outcomeFromStored(std::optional<std::int64_t> stored) {
    const std::int64_t v = stored.value_or(0);
    if (v == 1) return Outcome::OK;
    if (v == 0) return Outcome::BO;
    return Outcome::NP;
}

std::string_view outcomeText(Outcome outcome) {
    switch (outcome) {
    case Outcome::OK:
        return "OK";
    case Outcome::BO:
        return "BO";
    case Outcome::NP:
        break;
    }
    return "NP";
}

double resultPoints(Outcome outcome, double realised, double announced, double penalty) {
    // !(realised > 0) also catches NaN. For example, announced 100, realised 90 and penalty -2
    // give 90 - 10 - 2 = 78; realised 110 gives 110 - 2 = 108.
    if (outcome != Outcome::OK || !(realised > 0)) return 0.0;
    const double shortfall = announced - realised;
    return shortfall > 0 ? realised - shortfall - std::fabs(penalty)
                         : realised - std::fabs(penalty);
}

} // namespace pelagor
