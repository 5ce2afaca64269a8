#include "service/report/workbook.h"

#include <xlsxwriter.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/text.h"

namespace pos::report {

namespace {

// Number formats that show what the screens write: "$1.500" (the grouping follows the
// spreadsheet's locale, Chilean in a Chilean one), "15.1%", "16/12/2026", "06:05:40".
const char* NumberFormat(Cell::Look look) {
  switch (look) {
    case Cell::Look::Pesos:
      return "\"$\"#,##0;-\"$\"#,##0";
    case Cell::Look::Percent:
      return "0.0%";
    case Cell::Look::Date:
      return "dd/mm/yyyy";
    case Cell::Look::Clock:
      return "hh:mm:ss";
    case Cell::Look::Moment:
      return "dd/mm/yyyy hh:mm:ss";
    case Cell::Look::Plain:
      break;
  }
  return nullptr;
}

// A spreadsheet cell holds at most this many characters, counted in UTF-16 code units; one
// longer text would fail the whole workbook.
constexpr size_t kCellMaxUnits = 32767;

// Bytes that go into the sheet's XML as they stand: printable ASCII, tab and the line breaks.
bool PlainByte(unsigned char c) {
  return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r';
}

// What XML can hold of `text`: bytes that are not UTF-8, control characters other than tab
// and the line breaks, and U+FFFE/U+FFFF left out. The library copies a text's bytes into the
// file, so one such byte stored by an earlier build or a hand edit would make the whole
// download ill-formed.
std::string_view XmlText(std::string_view text, std::string& kept) {
  size_t plain = 0;
  while (plain < text.size() && PlainByte(static_cast<unsigned char>(text[plain]))) ++plain;
  if (plain == text.size()) return text;
  kept.assign(text.substr(0, plain));
  for (size_t i = plain; i < text.size();) {
    size_t len = 0;
    const char32_t cp = text::DecodeRune(text.substr(i), len);
    const bool invalid = cp == text::kRuneError && len <= 1;
    const bool control =
        (cp < 0x20 && !PlainByte(static_cast<unsigned char>(cp))) || (cp >= 0x7F && cp <= 0x9F);
    if (!invalid && !control && cp != 0xFFFE && cp != 0xFFFF) kept.append(text.substr(i, len));
    i += len == 0 ? 1 : len;
  }
  return kept;
}

// The text as a cell holds it, NUL-terminated: what XML holds of it (XmlText) when that fits
// (no character takes more code units than bytes), else its start ending in "…". `scratch`
// keeps the bytes of a changed text.
const char* CellText(const std::string& text, std::string& scratch) {
  std::string kept;
  const std::string_view xml = XmlText(text, kept);
  if (xml.size() <= kCellMaxUnits || text::CutUTF16(xml, kCellMaxUnits).size() == xml.size()) {
    if (xml.data() == text.data()) return text.c_str();
    scratch = std::move(kept);
    return scratch.c_str();
  }
  scratch = text::CutUTF16(xml, kCellMaxUnits - 1);
  scratch += "\u2026";
  return scratch.c_str();
}

}  // namespace

struct SheetWriter::Impl {
  std::string path;
  std::string tmpdir;
  lxw_workbook* wb = nullptr;
  lxw_worksheet* ws = nullptr;
  lxw_format* bold = nullptr;
  lxw_format* heading = nullptr;
  // Formats of numbers with a look, plain and bold, made on first use.
  std::map<std::pair<Cell::Look, bool>, lxw_format*> looks;
  bool failed = false;
  bool closed = false;
  Status close_status;

  lxw_format* FormatFor(const Cell& cell, bool is_bold, bool is_heading) {
    if (is_heading) return heading;
    const char* number = cell.kind == Cell::Kind::Number ? NumberFormat(cell.look) : nullptr;
    if (number == nullptr) return is_bold ? bold : nullptr;
    auto [it, added] = looks.try_emplace({cell.look, is_bold}, nullptr);
    if (added) {
      it->second = workbook_add_format(wb);
      if (it->second == nullptr) return nullptr;
      format_set_num_format(it->second, number);
      if (is_bold) format_set_bold(it->second);
    }
    return it->second;
  }
};

SheetWriter::SheetWriter(std::string_view sheet_name, Memory memory)
    : impl_(std::make_unique<Impl>()) {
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
  lxw_workbook_options options{};
  // Rows go to the file as written: memory stays flat however many rows there are.
  options.constant_memory = memory == Memory::kConstant ? LXW_TRUE : LXW_FALSE;
  impl_->tmpdir = dir;  // the library keeps the pointer
  options.tmpdir = impl_->tmpdir.data();
  impl_->wb = workbook_new_opt(impl_->path.c_str(), &options);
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
  lxw_format* f = impl_->FormatFor(cell, bold, heading);
  lxw_error e = LXW_NO_ERROR;
  switch (cell.kind) {
    case Cell::Kind::Text: {
      std::string cut;
      e = worksheet_write_string(impl_->ws, static_cast<lxw_row_t>(row),
                                 static_cast<lxw_col_t>(col), CellText(cell.text, cut), f);
      break;
    }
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

Status SheetWriter::Close() {
  if (impl_->closed) return impl_->close_status;
  impl_->closed = true;
  if (impl_->wb == nullptr) return impl_->close_status = Fail("creating the workbook");
  lxw_error e = workbook_close(impl_->wb);  // writes and frees it
  impl_->wb = nullptr;
  if (impl_->failed) return impl_->close_status = Fail("writing a workbook cell");
  if (e != LXW_NO_ERROR) {
    return impl_->close_status = Fail(std::string("writing the workbook: ") + lxw_strerror(e));
  }
  return impl_->close_status;
}

Status SheetWriter::SendTo(const std::function<bool(std::string_view)>& sink, size_t chunk) const {
  if (!impl_->closed) return Fail("the workbook is not written yet");
  if (!impl_->close_status) return impl_->close_status;
  std::ifstream in(impl_->path, std::ios::binary);
  if (!in) return Fail("reading the workbook back");
  std::string buf(chunk > 0 ? chunk : 1, '\0');
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize n = in.gcount();
    if (n > 0 && !sink(std::string_view(buf.data(), static_cast<size_t>(n)))) return {};
  }
  if (!in.eof()) return Fail("reading the workbook back");
  return {};
}

Result<std::string> SheetWriter::Finish() {
  if (auto closed = Close(); !closed) return std::unexpected(closed.error());
  std::string bytes;
  auto sent = SendTo([&](std::string_view part) {
    bytes.append(part);
    return true;
  });
  if (!sent) return std::unexpected(sent.error());
  return bytes;
}

}  // namespace pos::report
