// One cell of a node block in the dense text: a labelled one-line form (a
// preview of the payload, a compact source position, or a size placeholder
// for binary payloads) or, in the full rendering, the label followed by every
// payload line indented.
#pragma once

#include <string>
#include <string_view>

#include "model/records.h"

namespace tarnwick {

std::string_view cell_label(CellType kind);

// Appends the cell's line (or, in full mode, lines) to `out`.
void render_cell_line(std::string& out, const Cell& cell, bool full);

// The first line, cut to 120 characters, with "…" when anything was left out.
std::string one_line_preview(std::string_view payload);

void render_cell_full(std::string& out, std::string_view label, std::string_view payload);

// Appends ":" + label padded to the value column + " " + value + "\n".
void append_label_line(std::string& out, std::string_view label, std::string_view value);

// An upper bound of the bytes `render_cell_line` appends, for reserving.
std::size_t cell_line_size_bound(const Cell& cell, bool full);

}  // namespace tarnwick
