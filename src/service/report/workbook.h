#pragma once
// A one-sheet workbook built cell by cell and turned into .xlsx bytes: the writer works on a
// private temporary file, which is read back and removed.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "service/report/exports.h"

namespace pos::report {

class SheetWriter {
 public:
  // kConstant streams each row to the file as it is written: rows (and the cells within a
  // row) must then come in order; the memory does not grow with the rows.
  enum class Memory { kWhole, kConstant };
  explicit SheetWriter(std::string_view sheet_name, Memory memory = Memory::kWhole);
  ~SheetWriter();
  SheetWriter(const SheetWriter&) = delete;
  SheetWriter& operator=(const SheetWriter&) = delete;

  // Rows and columns count from 0 (A1 is 0, 0). Numbers with a look get its number format. A
  // text keeps what XML can hold of it (bytes that are not UTF-8, control characters other than
  // tab and line breaks, U+FFFE and U+FFFF are left out) and at most what a cell holds, so no
  // stored text can make the file ill-formed or fail it.
  void Write(int row, int col, const Cell& cell, bool bold = false, bool heading = false);
  void Text(int row, int col, std::string_view text) {
    Write(row, col, Cell::Str(std::string(text)));
  }
  void Widths(int first_col, int last_col, double width);
  // Writes the file and returns its bytes; the workbook is released in any case.
  Result<std::string> Finish();
  // Writes the file without reading it back (the workbook is released in any case), for
  // SendTo.
  Status Close();
  // The written file in chunks of at most `chunk` bytes; stops early when `sink` returns false.
  Status SendTo(const std::function<bool(std::string_view)>& sink, size_t chunk = 64 * 1024) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pos::report
