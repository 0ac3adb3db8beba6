// Where the lines of a run go. A run has one target, chosen once when the run's kind is known:
// the report file table, the in-memory lines of a query-report run (which the viewer reads),
// or the text file of run mode "F". Both row writers and the column-position lookup go to the
// chosen sink.
#pragma once

#include <string>

#include "qbrl07/variant.h"

namespace qbrl::framework {

class TfrmBaseQR;

// What sets the two row writers apart: WriteToDrTable gives a whole line, WriteToDrTable2 a
// kind and (position, value) pairs; each has its own hooks and message texts.
struct LineWriter {
  // The values after element 0 are (column position, value) pairs.
  bool pairs;
  // A null value of a numeric column counts as unassigned (pairs); an unassigned value of a
  // text column becomes empty text (whole lines).
  bool nullIsUnset;
  bool unsetTextIsEmpty;
  const char* notFoundForUpdate;
  const char* notFoundForDelete;
  const char* wrongXType;
  bool (TfrmBaseQR::*before)(int xType, Variant& values);
  void (TfrmBaseQR::*after)(int xType, Variant& values, bool& written);
};

class LineSink {
 public:
  virtual ~LineSink() = default;
  // Writes one line as `writer` gives it, hooks included; problems go to the message copy.
  // `values` is the writer's own copy of the line, which the before-hook may change.
  virtual bool Write(const LineWriter& writer, int xType, Variant& values, std::string& msg) = 0;
  // The 0-based position of a column in the lines of this target.
  virtual int ColumnPos(const std::string& column, std::string& msg) = 0;
};

}  // namespace qbrl::framework
