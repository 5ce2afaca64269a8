#include "service/dump/dump_codec.h"

#include <fmt/core.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/json.h"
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

// A JSON tree that keeps numbers as written.
struct Node {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool flag = false;
  std::string text;  // number or string
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
};

// Deeper documents are refused: a dump nests four levels, and a bounded depth keeps the
// recursive walks below safe from hostile files.
constexpr size_t kMaxDepth = 64;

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
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // "[json.exception.parse_error.101] parse error at ...": the bracketed tag says nothing to
    // the owner.
    if (auto p = what.find("] "); what.starts_with("[json.") && p != std::string::npos)
      what.erase(0, p + 2);
    error = what;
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
  bool Put(Node n) {
    Place(std::move(n));
    return true;
  }
  bool Open(Node::Kind kind) {
    if (stack_.size() >= kMaxDepth) {
      error = "anidamiento demasiado profundo";
      return false;
    }
    Node n;
    n.kind = kind;
    stack_.push_back(Place(std::move(n)));
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Node*> stack_;  // the open containers; a parent's vectors change only at its end
  std::string key_;
};

const char* KindName(const Node& n) {
  switch (n.kind) {
    case Node::Kind::kNull:
      return "null";
    case Node::Kind::kBool:
      return "bool";
    case Node::Kind::kNumber:
      return "number";
    case Node::Kind::kString:
      return "string";
    case Node::Kind::kArray:
      return "array";
    case Node::Kind::kObject:
      return "object";
  }
  return "value";
}

Error TypeError(const Node& n, std::string_view where, std::string_view want) {
  return Error(
      fmt::format("json: cannot unmarshal {} into field {} of type {}", KindName(n), where, want));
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
  if (n.kind != Node::Kind::kString) return Fail(TypeError(n, where, "string"));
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
  if (n.kind != Node::Kind::kObject) return Fail(TypeError(n, "meta", "DatabaseDumpMeta"));
  static constexpr std::string_view kFields[] = {"version",         "exported_at", "source",
                                                 "catalog_version", "branch",      "terminal"};
  return ForFields(n, kFields, [&](std::string_view f, const Node& v) -> Status {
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
  if (n.kind != Node::Kind::kArray) return Fail(TypeError(n, "table_order", "[]string"));
  for (const Node& item : n.items) {
    std::string name;
    if (auto s = ReadText(item, "table_order", name); !s) return s;
    out.push_back(std::move(name));
  }
  return Ok();
}

Status ReadTables(const Node& n, std::map<std::string, std::vector<DumpRow>>& out) {
  out.clear();
  if (n.kind == Node::Kind::kNull) return Ok();
  if (n.kind != Node::Kind::kObject)
    return Fail(TypeError(n, "tables", "map[string][]map[string]interface {}"));
  for (const auto& [table, rows] : n.members) {
    std::vector<DumpRow> list;
    if (rows.kind == Node::Kind::kArray) {
      list.reserve(rows.items.size());
      for (const Node& row : rows.items) {
        if (row.kind == Node::Kind::kNull) {
          list.emplace_back();
          continue;
        }
        if (row.kind != Node::Kind::kObject)
          return Fail(TypeError(row, "tables", "map[string]interface {}"));
        DumpRow r;
        for (const auto& [col, cell] : row.members) r[col] = CellOf(cell);
        list.push_back(std::move(r));
      }
    } else if (rows.kind != Node::Kind::kNull) {
      return Fail(TypeError(rows, "tables", "[]map[string]interface {}"));
    }
    out[table] = std::move(list);
  }
  return Ok();
}

Status ReadFiles(const Node& n, std::map<std::string, std::string>& out) {
  out.clear();
  if (n.kind == Node::Kind::kNull) return Ok();
  if (n.kind != Node::Kind::kObject) return Fail(TypeError(n, "files", "map[string]string"));
  for (const auto& [name, content] : n.members) {
    std::string text;
    if (auto s = ReadText(content, "files", text); !s) return s;
    out[name] = std::move(text);
  }
  return Ok();
}

Status ReadDocument(const Node& root, DatabaseDump& dump) {
  if (root.kind == Node::Kind::kNull) return Ok();
  if (root.kind != Node::Kind::kObject) return Fail(TypeError(root, "document", "DatabaseDump"));
  static constexpr std::string_view kFields[] = {"meta", "table_order", "tables", "files"};
  return ForFields(root, kFields, [&](std::string_view f, const Node& v) -> Status {
    if (f == "meta") return ReadMeta(v, dump.meta);
    if (f == "table_order") return ReadTableOrder(v, dump.table_order);
    if (f == "tables") return ReadTables(v, dump.tables);
    return ReadFiles(v, dump.files);
  });
}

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

Result<DatabaseDump> DecodeDatabaseDump(std::string_view data) {
  TreeBuilder builder;
  bool ok = json::Value::sax_parse(data.begin(), data.end(), &builder,
                                   nlohmann::detail::input_format_t::json, /*strict=*/false);
  if (!ok) {
    return Fail("parseando JSON",
                Error(builder.error.empty() ? std::string("documento incompleto") : builder.error));
  }
  DatabaseDump dump;
  if (auto s = ReadDocument(builder.root, dump); !s) return Fail("parseando JSON", s.error());
  if (!dump.meta.version.empty() && dump.meta.version != kFormatVersion)
    return Fail("version de respaldo no soportada: " + dump.meta.version);
  if (dump.tables.empty()) return Fail("el archivo no contiene tablas");
  return dump;
}

std::string CatalogVersionHash(const std::map<std::string, std::vector<DumpRow>>& tables,
                               const std::map<std::string, std::string>& files) {
  json::Value input = json::Value::object();
  input.emplace("t", TablesValue(tables));
  input.emplace("f", files.empty() ? json::Value(nullptr) : FilesValue(files));
  return crypto::Sha256Hex(json::Write(input)).substr(0, 16);
}

}  // namespace pos::dump
