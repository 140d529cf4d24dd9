// What the import page has read and found, between its steps.
#pragma once

#include "app/TPrincipal.h"
#include "exchange/ParticipantImport.h"

namespace pelagor {

struct TPrincipal::ImportState {
    exchange::Workbook book;
    std::vector<exchange::ImportDiscipline> disciplines;
    exchange::ImportLayout layout;
    exchange::ImportPlan plan;
    int sheet = -1;
};

} // namespace pelagor
