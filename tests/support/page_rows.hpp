#pragma once

#include <string>
#include <vector>

#include "support/recording_painter.hpp"

namespace zarured::test {

// The rows that the central panel drew, top to bottom: for each, the texts of its labels and
// selectables and the captions of its buttons, in the order drawn. What the panel draws outside
// rows is left out.
inline std::vector<std::vector<std::string>> rows(const RecordingPainter& painter) {
  std::vector<std::vector<std::string>> out;
  bool central = false;
  bool in_row = false;
  for (const Drawn& d : painter.drawn) {
    if (d.kind == Drawn::Kind::CentralPanel) {
      central = true;
    } else if (!central) {
      continue;
    } else if (d.kind == Drawn::Kind::Row) {
      out.emplace_back();
      in_row = true;
    } else if (d.kind == Drawn::Kind::RowEnd) {
      in_row = false;
    } else if (in_row && (d.kind == Drawn::Kind::Label || d.kind == Drawn::Kind::Button)) {
      out.back().push_back(d.text);
    } else if (in_row && d.kind == Drawn::Kind::Selectable) {
      out.back().insert(out.back().end(), d.columns.begin(), d.columns.end());
    }
  }
  return out;
}

// The same for the rows of the central panel's lists alone.
inline std::vector<std::vector<std::string>> list_rows(const RecordingPainter& painter) {
  std::vector<std::vector<std::string>> out;
  bool central = false;
  bool in_list = false;
  bool in_row = false;
  for (const Drawn& d : painter.drawn) {
    if (d.kind == Drawn::Kind::CentralPanel) {
      central = true;
    } else if (!central) {
      continue;
    } else if (d.kind == Drawn::Kind::List || d.kind == Drawn::Kind::ListEnd) {
      in_list = d.kind == Drawn::Kind::List;
    } else if (in_list && d.kind == Drawn::Kind::Row) {
      out.emplace_back();
      in_row = true;
    } else if (d.kind == Drawn::Kind::RowEnd) {
      in_row = false;
    } else if (in_list && in_row && (d.kind == Drawn::Kind::Label || d.kind == Drawn::Kind::Button)) {
      out.back().push_back(d.text);
    } else if (in_list && in_row && d.kind == Drawn::Kind::Selectable) {
      out.back().insert(out.back().end(), d.columns.begin(), d.columns.end());
    }
  }
  return out;
}

}  // namespace zarured::test
