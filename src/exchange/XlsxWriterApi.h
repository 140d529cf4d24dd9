// The functions of libxlsxwriter the workbooks use, loaded in a link namespace of their own.
// libxlsxwriter zips through the system's minizip, and QuaZip (which reads the workbooks)
// exports functions of the same names that work on a QIODevice: in one namespace the first
// loaded wins for both, and the writer then crashes on its first zip call. Loaded apart, each
// library keeps its own.
#pragma once

#include <xlsxwriter.h>

namespace pelagor::exchange {

struct XlsxWriterApi {
    decltype(&::workbook_new) workbook_new;
    decltype(&::workbook_add_format) workbook_add_format;
    decltype(&::format_set_bold) format_set_bold;
    decltype(&::format_set_num_format) format_set_num_format;
    decltype(&::workbook_set_properties) workbook_set_properties;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet;
    decltype(&::worksheet_write_string) worksheet_write_string;
    decltype(&::worksheet_write_number) worksheet_write_number;
    decltype(&::worksheet_freeze_panes) worksheet_freeze_panes;
    decltype(&::worksheet_set_column) worksheet_set_column;
    decltype(&::workbook_close) workbook_close;
    decltype(&::lxw_workbook_free) lxw_workbook_free;
    decltype(&::lxw_strerror) lxw_strerror;
};

// Loads the library on first use; one that cannot be loaded raises a std::runtime_error with a
// Spanish message.
const XlsxWriterApi& xlsxWriter();

} // namespace pelagor::exchange
