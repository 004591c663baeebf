#pragma once
// The CSV export's cells, written by one SQL function its statements call:
// csv_line(a, b, ...) is the values as one line of cells joined by commas,
// without its line end. The demo's engine registers the same function in
// JavaScript; both are held to one table of cases
// (frontend/ledger/csvCells.json).
#include <sqlite3.h>

#include <string>

namespace quenby {

// One value as a cell: an integer as its digits, a real as the page's
// String() writes it (js_number_text), a text with a quote mark before it
// when a spreadsheet would run it as a formula (it begins with = + - @ tab
// or CR) and in double quotes, its own doubled, when it holds a quote,
// comma or line end; nothing for a null, a blob or an infinity.
void append_csv_cell(std::string& out, sqlite3_value* v);

// The SQL function csv_line, for sqlite3_create_function_v2 (any number of arguments).
void csv_line_function(sqlite3_context* ctx, int argc, sqlite3_value** argv);

}  // namespace quenby
