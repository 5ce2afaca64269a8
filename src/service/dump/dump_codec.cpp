#include "service/dump/dump_codec.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <spanstream>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/json_errors.h"
#include "base/json_repeats.h"
#include "base/text.h"
#include "crypto/crypto.h"

namespace pos::dump {

namespace {

// ---- writing ----

json::Value ValueOf(const DumpValue& v) {
  switch (v.kind) {
    case DumpValue::Kind::kNull:
      return nullptr;
    case DumpValue::Kind::kBool:
      return v.flag;
    case DumpValue::Kind::kInteger:
      return v.integer;
    case DumpValue::Kind::kReal:
      return v.real;
    case DumpValue::Kind::kText:
      return v.text;
    case DumpValue::Kind::kNumber:
    case DumpValue::Kind::kComposite: {
      auto parsed = json::Parse(v.text);
      return parsed ? *parsed : json::Value(nullptr);
    }
  }
  return nullptr;
}

json::Value TablesValue(const std::map<std::string, std::vector<DumpRow>>& tables) {
  json::Value out = json::Value::object();
  for (const auto& [name, rows] : tables) {
    json::Value list = json::Value::array();
    for (const DumpRow& row : rows) {
      json::Value obj = json::Value::object();
      for (const auto& [col, cell] : row) obj.emplace(col, ValueOf(cell));
      list.push_back(std::move(obj));
    }
    out.emplace(name, std::move(list));
  }
  return out;
}

json::Value FilesValue(const std::map<std::string, std::string>& files) {
  json::Value out = json::Value::object();
  for (const auto& [name, content] : files) out.emplace(name, content);
  return out;
}

// ---- reading ----

// What one value of a dump may take as it is read, whatever the file holds: the longest text
// a column keeps (a sale as sent to the centre, 2 MB) with room for its escapes, and a row of a
// few of those. A text past it stops the reading where it stands, so a forged 150 MB note is
// never held whole.
constexpr size_t kMaxValueBytes = size_t{4} << 20;
constexpr size_t kMaxTreeTextBytes = size_t{8} << 20;
constexpr size_t kMaxTreeNodes = 100'000;
constexpr int kMaxTables = 1000;
// Members of any one object (a row has a few dozen): the reading keeps each object's keys to
// refuse a repeated one.
constexpr size_t kMaxMembers = 10'000;

// The bytes of a stream handed on to the JSON reader, ending (as the end of input) at the first
// string longer than kMaxValueBytes as written.
class BoundedStrings : public std::streambuf {
 public:
  explicit BoundedStrings(std::istream& in) : in_(*in.rdbuf()) {}
  bool Exceeded() const { return exceeded_; }

 protected:
  int_type underflow() override {
    if (exceeded_) return traits_type::eof();
    const std::streamsize n = in_.sgetn(buf_, sizeof buf_);
    if (n <= 0) return traits_type::eof();
    std::streamsize keep = n;
    for (std::streamsize i = 0; i < n; ++i) {
      const char c = buf_[i];
      if (!in_string_) {
        if (c == '"') {
          in_string_ = true;
          length_ = 0;
        }
        continue;
      }
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
        continue;
      }
      if (++length_ > kMaxValueBytes) {
        exceeded_ = true;
        keep = i;
        break;
      }
    }
    if (keep == 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + keep);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  std::streambuf& in_;
  char buf_[64 * 1024];
  bool in_string_ = false;
  bool escaped_ = false;
  size_t length_ = 0;
  bool exceeded_ = false;
};

// A JSON tree that keeps numbers as written.
struct Node {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool flag = false;
  std::string text;  // number or string
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
};

class TreeBuilder : public nlohmann::json_sax<json::Value> {
 public:
  Node root;
  std::string error;

  bool null() override { return Put(Node{}); }
  bool boolean(bool b) override {
    Node n;
    n.kind = Node::Kind::kBool;
    n.flag = b;
    return Put(std::move(n));
  }
  bool number_integer(number_integer_t v) override { return Number(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Number(std::to_string(v)); }
  bool number_float(number_float_t, const string_t& raw) override { return Number(raw); }
  bool string(string_t& s) override {
    Node n;
    n.kind = Node::Kind::kString;
    n.text = std::move(s);
    return Put(std::move(n));
  }
  bool binary(binary_t&) override { return Put(Node{}); }
  bool start_object(std::size_t) override { return Open(Node::Kind::kObject); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Node::Kind::kArray); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t at, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error = json::DescribeParseError(at, ex);
    return false;
  }

 private:
  bool Number(std::string raw) {
    Node n;
    n.kind = Node::Kind::kNumber;
    n.text = std::move(raw);
    return Put(std::move(n));
  }
  Node* Place(Node n) {
    // A tree past its bounds stops the reading: the caller sees the error and the last node
    // stays out.
    text_bytes_ += n.text.size();
    if (++nodes_ > kMaxTreeNodes || text_bytes_ > kMaxTreeTextBytes) {
      if (error.empty()) {
        error = nodes_ > kMaxTreeNodes
                    ? fmt::format("tiene más de {} valores", text::GroupDigits(kMaxTreeNodes))
                    : fmt::format("sus textos superan el máximo de {} MB", kMaxTreeTextBytes >> 20);
      }
      return nullptr;
    }
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node* parent = stack_.back();
    if (parent->kind == Node::Kind::kArray) {
      parent->items.push_back(std::move(n));
      return &parent->items.back();
    }
    parent->members.emplace_back(std::move(key_), std::move(n));
    return &parent->members.back().second;
  }
  bool Put(Node n) { return Place(std::move(n)) != nullptr; }
  // Bounded by the depth limit of json::SaxParse, which keeps the recursive walks below safe.
  bool Open(Node::Kind kind) {
    Node n;
    n.kind = kind;
    Node* placed = Place(std::move(n));
    if (placed == nullptr) return false;
    stack_.push_back(placed);
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Node*> stack_;  // the open containers; a parent's vectors change only at its end
  std::string key_;
  size_t nodes_ = 0;
  size_t text_bytes_ = 0;
};

json::Kind KindOf(const Node& n) {
  switch (n.kind) {
    case Node::Kind::kNull:
      return json::Kind::kNull;
    case Node::Kind::kBool:
      return json::Kind::kBool;
    case Node::Kind::kNumber:
      return json::Kind::kNumber;
    case Node::Kind::kString:
      return json::Kind::kText;
    case Node::Kind::kArray:
      return json::Kind::kList;
    case Node::Kind::kObject:
      return json::Kind::kObject;
  }
  return json::Kind::kNull;
}

// "se esperaba una lista en «tables.products», no un número".
Error TypeError(const Node& n, std::string_view where, json::Kind want) {
  return json::Unexpected(want, where, KindOf(n));
}

void AppendCompact(std::string& out, const Node& n) {
  switch (n.kind) {
    case Node::Kind::kNull:
      out += "null";
      break;
    case Node::Kind::kBool:
      out += n.flag ? "true" : "false";
      break;
    case Node::Kind::kNumber:
      out += n.text;
      break;
    case Node::Kind::kString:
      json::AppendString(out, n.text);
      break;
    case Node::Kind::kArray:
      out += '[';
      for (size_t i = 0; i < n.items.size(); ++i) {
        if (i) out += ',';
        AppendCompact(out, n.items[i]);
      }
      out += ']';
      break;
    case Node::Kind::kObject:
      out += '{';
      for (size_t i = 0; i < n.members.size(); ++i) {
        if (i) out += ',';
        json::AppendString(out, n.members[i].first);
        out += ':';
        AppendCompact(out, n.members[i].second);
      }
      out += '}';
      break;
  }
}

DumpValue CellOf(const Node& n) {
  switch (n.kind) {
    case Node::Kind::kNull:
      return DumpValue::Null();
    case Node::Kind::kBool:
      return DumpValue::Bool(n.flag);
    case Node::Kind::kNumber:
      return DumpValue::Number(n.text);
    case Node::Kind::kString:
      return DumpValue::Text(n.text);
    default: {
      std::string text;
      AppendCompact(text, n);
      return DumpValue::Composite(std::move(text));
    }
  }
}

Status ReadText(const Node& n, std::string_view where, std::string& out) {
  if (n.kind == Node::Kind::kNull) return Ok();
  if (n.kind != Node::Kind::kString) return Fail(TypeError(n, where, json::Kind::kText));
  out = n.text;
  return Ok();
}

// Calls fn(field, value) for each member whose name matches one of `fields` without regard to
// case; later members overwrite earlier ones, as they would be read one after the other.
template <class Fn>
Status ForFields(const Node& obj, std::span<const std::string_view> fields, Fn&& fn) {
  for (const auto& [name, value] : obj.members) {
    for (std::string_view f : fields) {
      if (name == f || text::EqualFold(name, f)) {
        if (auto s = fn(f, value); !s) return s;
        break;
      }
    }
  }
  return Ok();
}

Status ReadMeta(const Node& n, DatabaseDumpMeta& meta) {
  if (n.kind == Node::Kind::kNull) return Ok();
  if (n.kind != Node::Kind::kObject) return Fail(TypeError(n, "meta", json::Kind::kObject));
  static constexpr std::string_view kFields[] = {"version",         "exported_at", "source",
                                                 "catalog_version", "branch",      "terminal"};
  std::set<std::string_view> seen;  // names match without regard to case: "Source" is "source"
  return ForFields(n, kFields, [&](std::string_view f, const Node& v) -> Status {
    if (!seen.insert(f).second) return Fail(json::RepeatedKey(json::Member("meta", f)));
    std::string where = "meta." + std::string(f);
    if (f == "version") return ReadText(v, where, meta.version);
    if (f == "exported_at") return ReadText(v, where, meta.exported_at);
    if (f == "source") return ReadText(v, where, meta.source);
    if (f == "catalog_version") return ReadText(v, where, meta.catalog_version);
    if (f == "branch") return ReadText(v, where, meta.branch);
    return ReadText(v, where, meta.terminal);
  });
}

Status ReadTableOrder(const Node& n, std::vector<std::string>& out) {
  out.clear();
  if (n.kind == Node::Kind::kNull) return Ok();
  if (n.kind != Node::Kind::kArray) return Fail(TypeError(n, "table_order", json::Kind::kList));
  for (size_t i = 0; i < n.items.size(); ++i) {
    std::string name;
    if (auto s = ReadText(n.items[i], json::Element("table_order", i), name); !s) return s;
    out.push_back(std::move(name));
  }
  return Ok();
}

Status ReadFiles(const Node& n, std::map<std::string, std::string>& out) {
  out.clear();
  if (n.kind == Node::Kind::kNull) return Ok();
  if (n.kind != Node::Kind::kObject) return Fail(TypeError(n, "files", json::Kind::kObject));
  for (const auto& [name, content] : n.members) {
    std::string text;
    if (auto s = ReadText(content, json::Member("files", name), text); !s) return s;
    out[name] = std::move(text);
  }
  return Ok();
}

DumpRow RowOf(const Node& row) {
  DumpRow r;
  for (const auto& [col, cell] : row.members) r[col] = CellOf(cell);
  return r;
}

Node Shape(Node::Kind kind) {
  Node n;
  n.kind = kind;
  return n;
}

// Where the last occurrence of each table sits, so a second reading keeps exactly what one
// reading of the whole document would keep (a later member replaces an earlier one).
struct TablePlacement {
  int tables_members = 0;               // "tables" members seen
  std::map<std::string, int> last_key;  // in the last one: index of each table's key
};

// Reads the document event by event. Only one row (or one small member: meta, table_order,
// files) is held as a tree at a time; the rows go to the sink, are collected, or are skipped.
class DocumentReader : public nlohmann::json_sax<json::Value> {
 public:
  enum class Rows { kCollect, kSkip, kEmit };
  DocumentReader(DatabaseDump& dump, Rows mode, TablePlacement& placement, const RowSink* sink)
      : dump_(dump), mode_(mode), placement_(placement), sink_(sink) {}

  std::string parse_error_text;
  std::optional<Error> failure;          // the document is not a dump
  std::optional<Error> sink_failure;     // the sink refused a row
  std::optional<Error> located_failure;  // a row past its bounds, named by its row

  // The refusal of a text past kMaxValueBytes, named where the reading stopped: the row and the
  // column when it was in a row.
  Error TooLongText() const {
    const std::string why = fmt::format("el texto supera el máximo de {} MB", kMaxValueBytes >> 20);
    if (level_ != Level::kRows || (!sub_ && skip_depth_ == 0)) {
      return Error("parseando JSON: " + why);
    }
    const bool plain =
        !row_key_.empty() && std::all_of(row_key_.begin(), row_key_.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        });
    return Error(fmt::format("{}, columna {}: {}", RowPlace(),
                             plain ? row_key_ : text::Quote(row_key_), why));
  }

  bool null() override { return Scalar(Node{}); }
  bool boolean(bool b) override {
    Node n = Shape(Node::Kind::kBool);
    n.flag = b;
    return Scalar(std::move(n));
  }
  bool number_integer(number_integer_t v) override { return Number(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Number(std::to_string(v)); }
  bool number_float(number_float_t, const string_t& raw) override { return Number(raw); }
  bool string(string_t& v) override {
    if (sub_) return SubOk(sub_->string(v));
    Node n = Shape(Node::Kind::kString);
    n.text = std::move(v);
    return Scalar(std::move(n));
  }
  bool binary(binary_t&) override { return Scalar(Node{}); }
  bool start_object(std::size_t n) override {
    members_.push_back(0);
    if (sub_) return Open([&] { return sub_->start_object(n); });
    if (skip_depth_ > 0) return ++skip_depth_, true;
    return OpenContainer(Node::Kind::kObject);
  }
  bool start_array(std::size_t n) override {
    if (sub_) return Open([&] { return sub_->start_array(n); });
    if (skip_depth_ > 0) return ++skip_depth_, true;
    return OpenContainer(Node::Kind::kArray);
  }
  bool end_object() override {
    if (!members_.empty()) members_.pop_back();
    return Close();
  }
  bool end_array() override { return Close(); }
  bool key(string_t& k) override {
    if (!members_.empty() && ++members_.back() > kMaxMembers) {
      const std::string why =
          fmt::format("tiene más de {} miembros", text::GroupDigits(kMaxMembers));
      if (level_ == Level::kRows) {
        located_failure = Error(RowPlace() + ": " + why);
        return false;
      }
      return Stop(Error("un objeto del archivo " + why));
    }
    if (sub_) {
      if (sub_depth_ == 1) row_key_ = k;
      return SubOk(sub_->key(k));
    }
    if (skip_depth_ > 0) {
      if (skip_depth_ == 1) row_key_ = k;
      return true;
    }
    if (level_ == Level::kDocument) {
      field_ = Field::kOther;
      static constexpr std::string_view kFields[] = {"meta", "table_order", "tables", "files"};
      for (std::string_view f : kFields) {
        if (k == f || text::EqualFold(k, f)) {
          field_ = f == "meta"          ? Field::kMeta
                   : f == "table_order" ? Field::kTableOrder
                   : f == "tables"      ? Field::kTables
                                        : Field::kFiles;
          // "Tables" after "tables" would replace it as a second "tables" does.
          if (!fields_seen_.insert(f).second) return Stop(json::RepeatedKey(f));
          break;
        }
      }
    } else if (level_ == Level::kTables) {
      if (key_index_ + 1 >= kMaxTables) {
        return Stop(
            Error(fmt::format("el archivo tiene más de {} tablas", text::GroupDigits(kMaxTables))));
      }
      table_ = std::move(k);
      ++key_index_;
      if (mode_ == Rows::kSkip) placement_.last_key[table_] = key_index_;
      dump_.tables[table_].clear();
    }
    return true;
  }
  bool parse_error(std::size_t at, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    parse_error_text = json::DescribeParseError(at, ex);
    return false;
  }

 private:
  // Where the reader stands between trees.
  enum class Level { kTop, kDocument, kTables, kRows, kDone };
  enum class Field { kMeta, kTableOrder, kTables, kFiles, kOther };

  bool Stop(Error e) {
    failure = std::move(e);
    return false;
  }

  // Where the reader stands in the file: "tables.products", its rows "tables.products[2]".
  std::string TableWhere() const { return json::Member("tables", table_); }
  std::string RowWhere() const { return json::Element(TableWhere(), row_index_); }

  bool Number(std::string raw) {
    if (sub_) return SubOk(sub_->number_float(0, raw));
    Node n = Shape(Node::Kind::kNumber);
    n.text = std::move(raw);
    return Scalar(std::move(n));
  }

  // A value that fills a whole place of its own.
  bool Scalar(Node n) {
    if (sub_) return SubOk(n.kind == Node::Kind::kBool ? sub_->boolean(n.flag) : sub_->null());
    if (skip_depth_ > 0) return true;
    switch (level_) {
      case Level::kTop:
        level_ = Level::kDone;
        if (n.kind == Node::Kind::kNull) return true;
        return Stop(TypeError(n, "", json::Kind::kObject));
      case Level::kDocument:
        return Member(std::move(n));
      case Level::kTables:
        if (n.kind == Node::Kind::kNull) return true;  // a table without rows
        return Stop(TypeError(n, TableWhere(), json::Kind::kList));
      case Level::kRows:
        if (n.kind != Node::Kind::kNull) return Stop(TypeError(n, RowWhere(), json::Kind::kObject));
        ++row_index_;
        return Row(DumpRow{});
      case Level::kDone:
        return true;
    }
    return true;
  }

  // A whole member value of the document, read as a tree.
  bool Member(Node n) {
    Status st;
    switch (field_) {
      case Field::kMeta:
        st = ReadMeta(n, dump_.meta);
        break;
      case Field::kTableOrder:
        st = ReadTableOrder(n, dump_.table_order);
        break;
      case Field::kFiles:
        st = ReadFiles(n, dump_.files);
        break;
      case Field::kTables:
        BeginTables();
        if (n.kind != Node::Kind::kNull) st = Fail(TypeError(n, "tables", json::Kind::kObject));
        break;
      case Field::kOther:
        break;
    }
    if (!st) return Stop(st.error());
    return true;
  }

  void BeginTables() {
    dump_.tables.clear();
    key_index_ = -1;
    ++tables_member_;
    if (mode_ == Rows::kSkip) {
      placement_.tables_members = tables_member_;
      placement_.last_key.clear();
    }
  }

  bool OpenContainer(Node::Kind kind) {
    switch (level_) {
      case Level::kTop:
        if (kind != Node::Kind::kObject)
          return Stop(TypeError(Shape(kind), "", json::Kind::kObject));
        level_ = Level::kDocument;
        return true;
      case Level::kDocument:
        if (field_ == Field::kTables) {
          if (kind != Node::Kind::kObject) {
            BeginTables();
            return Stop(TypeError(Shape(kind), "tables", json::Kind::kObject));
          }
          BeginTables();
          level_ = Level::kTables;
          return true;
        }
        if (field_ == Field::kOther) return ++skip_depth_, true;
        return StartTree(kind);
      case Level::kTables:
        if (kind != Node::Kind::kArray)
          return Stop(TypeError(Shape(kind), TableWhere(), json::Kind::kList));
        level_ = Level::kRows;
        row_index_ = 0;
        return true;
      case Level::kRows:
        if (kind != Node::Kind::kObject)
          return Stop(TypeError(Shape(kind), RowWhere(), json::Kind::kObject));
        ++row_index_;
        if (mode_ == Rows::kSkip) return ++skip_depth_, true;
        return StartTree(kind);
      case Level::kDone:
        return true;
    }
    return true;
  }

  bool StartTree(Node::Kind kind) {
    sub_.emplace();
    sub_depth_ = 0;
    return Open(
        [&] { return kind == Node::Kind::kObject ? sub_->start_object(0) : sub_->start_array(0); });
  }

  template <class Fn>
  bool Open(Fn&& fn) {
    ++sub_depth_;
    return SubOk(fn());
  }

  // A refusal of the tree being read, named by its row when it is one.
  bool SubOk(bool ok) {
    if (ok) return true;
    if (level_ != Level::kRows) return Stop(Error(sub_->error));
    located_failure = Error(RowPlace() + ": " + sub_->error);
    return false;
  }

  std::string RowPlace() const {
    return fmt::format("restaurando {}: fila {}", table_, row_index_);
  }

  bool Close() {
    if (sub_) {
      sub_->end_object();  // the builder ends both kinds alike
      if (--sub_depth_ > 0) return true;
      Node tree = std::move(sub_->root);
      sub_.reset();
      if (level_ == Level::kRows) return Row(RowOf(tree));
      return Member(std::move(tree));
    }
    if (skip_depth_ > 0) {
      if (--skip_depth_ == 0 && level_ == Level::kRows) return Row(DumpRow{}, /*skipped=*/true);
      return true;
    }
    switch (level_) {
      case Level::kRows:
        level_ = Level::kTables;
        return true;
      case Level::kTables:
        level_ = Level::kDocument;
        return true;
      case Level::kDocument:
        level_ = Level::kDone;
        return true;
      default:
        return true;
    }
  }

  // One row of the current table, in document order.
  bool Row(DumpRow row, bool skipped = false) {
    if (skipped || mode_ == Rows::kSkip) return true;
    if (mode_ == Rows::kCollect) {
      dump_.tables[table_].push_back(std::move(row));
      return true;
    }
    // Only the occurrence one whole reading would keep reaches the database.
    if (tables_member_ != placement_.tables_members) return true;
    auto last = placement_.last_key.find(table_);
    if (last == placement_.last_key.end() || last->second != key_index_) return true;
    if (auto st = (*sink_)(table_, std::move(row)); !st) {
      sink_failure = st.error();
      return false;
    }
    return true;
  }

  DatabaseDump& dump_;
  const Rows mode_;
  TablePlacement& placement_;
  const RowSink* sink_;
  Level level_ = Level::kTop;
  Field field_ = Field::kOther;
  std::set<std::string_view> fields_seen_;  // the document's members met so far
  std::string table_;
  int key_index_ = -1;
  int tables_member_ = 0;
  std::optional<TreeBuilder> sub_;
  size_t sub_depth_ = 0;
  std::string row_key_;          // the member of the row being read
  std::vector<size_t> members_;  // members met so far in each open object
  size_t skip_depth_ = 0;        // containers being read past without keeping them
  size_t row_index_ = 0;         // rows of the current table met so far
};

}  // namespace

std::string WriteDatabaseDumpJSON(const DatabaseDump& dump) {
  json::Value meta = json::Value::object();
  meta.emplace("version", dump.meta.version);
  meta.emplace("exported_at", dump.meta.exported_at);
  meta.emplace("source", dump.meta.source);
  if (!dump.meta.catalog_version.empty())
    meta.emplace("catalog_version", dump.meta.catalog_version);
  if (!dump.meta.branch.empty()) meta.emplace("branch", dump.meta.branch);
  if (!dump.meta.terminal.empty()) meta.emplace("terminal", dump.meta.terminal);

  json::Value doc = json::Value::object();
  doc.emplace("meta", std::move(meta));
  json::Value order = json::Value::array();
  for (const auto& t : dump.table_order) order.push_back(t);
  doc.emplace("table_order", std::move(order));
  doc.emplace("tables", TablesValue(dump.tables));
  if (!dump.files.empty()) doc.emplace("files", FilesValue(dump.files));
  std::string out = json::WriteIndent(doc, "  ");
  out += '\n';
  return out;
}

namespace {

// The outcome of one reading of a document through `bounded`.
Status ReadDocument(DocumentReader& reader, const BoundedStrings& bounded,
                    const Result<bool>& parsed) {
  if (bounded.Exceeded()) return Fail(reader.TooLongText());
  if (reader.located_failure) return Fail(*reader.located_failure);
  if (!parsed) return Fail("parseando JSON", parsed.error());
  if (reader.failure) return Fail("parseando JSON", *reader.failure);
  if (!*parsed) {
    return Fail("parseando JSON",
                Error(reader.parse_error_text.empty() ? std::string("documento incompleto")
                                                      : reader.parse_error_text));
  }
  return Ok();
}

// Only white space may follow the document: a second document or stray bytes after it mean the
// file is not the dump it looks like, and half of it must not be restored.
Status CheckNothingAfter(std::istream& in) {
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return Fail("parseando JSON", Error("hay datos después del documento"));
    }
  }
  return Ok();
}

Status CheckDecoded(const DatabaseDump& dump) {
  if (!dump.meta.version.empty() && dump.meta.version != kFormatVersion)
    return Fail("version de respaldo no soportada: " + dump.meta.version);
  if (dump.tables.empty()) return Fail("el archivo no contiene tablas");
  return Ok();
}

}  // namespace

Result<DatabaseDump> DecodeDatabaseDump(std::string_view data) {
  DatabaseDump dump;
  TablePlacement placement;
  DocumentReader reader(dump, DocumentReader::Rows::kCollect, placement, nullptr);
  std::ispanstream source(std::span<const char>(data.data(), data.size()));
  BoundedStrings bounded(source);
  std::istream in(&bounded);
  auto ok = json::SaxParse(in, reader, /*strict=*/false, json::RepeatedKeys::kRefuse);
  if (auto st = ReadDocument(reader, bounded, ok); !st) return std::unexpected(st.error());
  if (auto st = CheckNothingAfter(in); !st) return std::unexpected(st.error());
  if (auto st = CheckDecoded(dump); !st) return std::unexpected(st.error());
  return dump;
}

struct DumpStream::Placement : TablePlacement {};

DumpStream::DumpStream(Opener open) : open_(std::move(open)) {}
DumpStream::~DumpStream() = default;
DumpStream::DumpStream(DumpStream&&) noexcept = default;

DumpStream DumpStream::OfFile(std::string path) {
  return DumpStream([path = std::move(path)]() -> Result<std::unique_ptr<std::istream>> {
    auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*in) return Fail(fmt::format("abriendo {}: {}", path, std::strerror(errno)));
    return std::unique_ptr<std::istream>(std::move(in));
  });
}

DumpStream DumpStream::OfText(std::string_view text) {
  return DumpStream([text]() -> Result<std::unique_ptr<std::istream>> {
    return std::unique_ptr<std::istream>(
        std::make_unique<std::ispanstream>(std::span<const char>(text.data(), text.size())));
  });
}

Result<DatabaseDump> DumpStream::Scan() {
  auto in = open_();
  if (!in) return std::unexpected(in.error());
  DatabaseDump dump;
  placement_ = std::make_unique<Placement>();
  DocumentReader reader(dump, DocumentReader::Rows::kSkip, *placement_, nullptr);
  BoundedStrings bounded(**in);
  std::istream read(&bounded);
  auto ok = json::SaxParse(read, reader, /*strict=*/false, json::RepeatedKeys::kRefuse);
  if (auto st = ReadDocument(reader, bounded, ok); !st) return std::unexpected(st.error());
  if (auto st = CheckNothingAfter(read); !st) return std::unexpected(st.error());
  if (auto st = CheckDecoded(dump); !st) return std::unexpected(st.error());
  return dump;
}

Status DumpStream::Rows(const RowSink& sink) {
  if (!placement_) return Fail("dump sin leer");
  auto in = open_();
  if (!in) return std::unexpected(in.error());
  DatabaseDump shape;
  DocumentReader reader(shape, DocumentReader::Rows::kEmit, *placement_, &sink);
  BoundedStrings bounded(**in);
  std::istream read(&bounded);
  auto ok = json::SaxParse(read, reader, /*strict=*/false, json::RepeatedKeys::kRefuse);
  if (reader.sink_failure) return std::unexpected(*reader.sink_failure);
  return ReadDocument(reader, bounded, ok);
}

std::string CatalogVersionHash(const std::map<std::string, std::vector<DumpRow>>& tables,
                               const std::map<std::string, std::string>& files) {
  json::Value input = json::Value::object();
  input.emplace("t", TablesValue(tables));
  input.emplace("f", files.empty() ? json::Value(nullptr) : FilesValue(files));
  return crypto::Sha256Hex(json::Write(input)).substr(0, 16);
}

}  // namespace pos::dump
