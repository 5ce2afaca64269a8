#include "service/report/workbook.h"

#include <xlsxwriter.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pos::report {

struct SheetWriter::Impl {
  std::string path;
  lxw_workbook* wb = nullptr;
  lxw_worksheet* ws = nullptr;
  lxw_format* bold = nullptr;
  lxw_format* heading = nullptr;
  bool failed = false;
};

SheetWriter::SheetWriter(std::string_view sheet_name) : impl_(std::make_unique<Impl>()) {
  std::error_code ec;
  std::string dir = std::filesystem::temp_directory_path(ec).string();
  if (ec || dir.empty()) dir = "/tmp";
  std::string tmpl = dir + "/pos-report-XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    impl_->failed = true;
    return;
  }
  ::close(fd);
  impl_->path = tmpl;
  impl_->wb = workbook_new(impl_->path.c_str());
  if (impl_->wb == nullptr) {
    impl_->failed = true;
    return;
  }
  impl_->ws = workbook_add_worksheet(impl_->wb, std::string(sheet_name).c_str());
  impl_->bold = workbook_add_format(impl_->wb);
  impl_->heading = workbook_add_format(impl_->wb);
  if (impl_->ws == nullptr || impl_->bold == nullptr || impl_->heading == nullptr) {
    impl_->failed = true;
    return;
  }
  format_set_bold(impl_->bold);
  format_set_bold(impl_->heading);
  format_set_pattern(impl_->heading, LXW_PATTERN_SOLID);
  format_set_bg_color(impl_->heading, 0xE5E7EB);
}

SheetWriter::~SheetWriter() {
  if (impl_->wb != nullptr) {
    // Never closed: release it without writing.
    lxw_workbook_free(impl_->wb);
  }
  if (!impl_->path.empty()) std::remove(impl_->path.c_str());
}

void SheetWriter::Write(int row, int col, const Cell& cell, bool bold, bool heading) {
  if (impl_->failed) return;
  lxw_format* f = heading ? impl_->heading : (bold ? impl_->bold : nullptr);
  lxw_error e = LXW_NO_ERROR;
  switch (cell.kind) {
    case Cell::Kind::Text:
      e = worksheet_write_string(impl_->ws, static_cast<lxw_row_t>(row),
                                 static_cast<lxw_col_t>(col), cell.text.c_str(), f);
      break;
    case Cell::Kind::Number:
      e = worksheet_write_number(impl_->ws, static_cast<lxw_row_t>(row),
                                 static_cast<lxw_col_t>(col), cell.number, f);
      break;
    case Cell::Kind::Empty:
      if (f != nullptr) {
        e = worksheet_write_blank(impl_->ws, static_cast<lxw_row_t>(row),
                                  static_cast<lxw_col_t>(col), f);
      }
      break;
  }
  if (e != LXW_NO_ERROR) impl_->failed = true;
}

void SheetWriter::Widths(int first_col, int last_col, double width) {
  if (impl_->failed) return;
  if (worksheet_set_column(impl_->ws, static_cast<lxw_col_t>(first_col),
                           static_cast<lxw_col_t>(last_col), width, nullptr) != LXW_NO_ERROR) {
    impl_->failed = true;
  }
}

Result<std::string> SheetWriter::Finish() {
  if (impl_->wb == nullptr) return Fail("creating the workbook");
  lxw_error e = workbook_close(impl_->wb);  // writes and frees it
  impl_->wb = nullptr;
  if (impl_->failed) return Fail("writing a workbook cell");
  if (e != LXW_NO_ERROR) return Fail(std::string("writing the workbook: ") + lxw_strerror(e));
  std::ifstream in(impl_->path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in.good() && !in.eof()) return Fail("reading the workbook back");
  return bytes.str();
}

}  // namespace pos::report
