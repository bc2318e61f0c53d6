#include "files/format_table.h"

namespace interchange {

std::span<const FormatRow* const> format_rows()
{
    static const FormatRow* const rows[] = {&vcd_format_row, &sigrok_session_format_row, &csv_format_row};
    return rows;
}

const FormatRow& format_row(InterchangeFormat id)
{
    for (const FormatRow* row : format_rows()) {
        if (row->id == id)
            return *row;
    }
    return *format_rows().front();  // every id has its row; see the table test
}

}  // namespace interchange
