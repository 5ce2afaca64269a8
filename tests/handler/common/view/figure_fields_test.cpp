// Every field a person types a figure into, in every template and every page script, is a text
// field that declares its kind, so the page reads it as the till does: no type=number (the
// browser's own reading is neither the till's nor Chile's, and its refusals are in English), no
// min/max/step, and no page figure worked out from a field's text with the browser's parsers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<fs::path> FilesUnder(const fs::path& dir, const std::string& ext) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Field {
  std::string where;
  std::string tag;
  std::map<std::string, std::string> attrs;  // a bare attribute holds ""
  std::string label;                         // the text of the <label> the field sits in
  bool Has(const std::string& k) const { return attrs.contains(k); }
  std::string Get(const std::string& k) const {
    auto it = attrs.find(k);
    return it == attrs.end() ? std::string() : it->second;
  }
};

// The attributes of one tag; template markers ({{#X}} ... {{/X}}) between them are skipped.
std::map<std::string, std::string> Attributes(const std::string& tag) {
  std::map<std::string, std::string> out;
  static const std::regex attr(R"re(([a-zA-Z][\w-]*)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))?)re");
  std::string body = std::regex_replace(tag, std::regex(R"(\{\{[#/^][^}]*\}\})"), " ");
  body = body.substr(body.find_first_of(" \t\n>"));
  for (std::sregex_iterator it(body.begin(), body.end(), attr), end; it != end; ++it) {
    std::string v = (*it)[2].matched ? (*it)[2].str() : std::string();
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
    out.emplace((*it)[1].str(), v);
  }
  return out;
}

// Every <input> of every template, with the text of the label around it.
std::vector<Field> TemplateFields() {
  std::vector<Field> out;
  const fs::path root(POS_TEMPLATES_DIR);
  static const std::regex input(R"(<input\b(?:[^>{]|\{\{[^}]*\}\})*>)");
  for (const auto& file : FilesUnder(root, ".html")) {
    std::string text = ReadFile(file);
    std::string name = fs::relative(file, root).generic_string();
    for (std::sregex_iterator it(text.begin(), text.end(), input), end; it != end; ++it) {
      Field f{name, it->str(), Attributes(it->str()), {}};
      size_t at = static_cast<size_t>(it->position());
      size_t open = text.rfind("<label", at);
      size_t close = text.rfind("</label>", at);
      if (open != std::string::npos && (close == std::string::npos || close < open)) {
        std::string l = text.substr(open, at - open);
        l = std::regex_replace(l, std::regex(R"(<[^>]*>|\{\{[^}]*\}\})"), " ");
        f.label = l;
      }
      out.push_back(std::move(f));
    }
  }
  return out;
}

// Inputs a page script builds: el('input', { ... }) and createElement('input') with the object
// of attributes that follows.
std::vector<Field> ScriptFields() {
  std::vector<Field> out;
  static const std::regex built(R"(el\('input',\s*(?:Object\.assign\()?\{([^}]*)\})");
  static const std::regex pair(R"re(['"]?([\w-]+)['"]?\s*:\s*('[^']*'|"[^"]*"|[^,}]+))re");
  for (const auto& file : FilesUnder(POS_STATIC_DIR "/js", ".js")) {
    std::string text = ReadFile(file);
    for (std::sregex_iterator it(text.begin(), text.end(), built), end; it != end; ++it) {
      Field f{file.filename().string(), it->str(), {}, {}};
      std::string body = (*it)[1].str();
      for (std::sregex_iterator p(body.begin(), body.end(), pair); p != end; ++p) {
        std::string v = (*p)[2].str();
        if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"')) v = v.substr(1, v.size() - 2);
        f.attrs.emplace((*p)[1].str(), v);
      }
      out.push_back(std::move(f));
    }
  }
  return out;
}

// Types that never hold a typed figure (a date, a colour, a switch) or no typing at all.
const std::set<std::string> kNotTyped = {"hidden", "checkbox", "radio", "submit", "button",
                                         "file",   "color",    "date",  "time",   "email",
                                         "url",    "password", "search"};
const std::set<std::string> kKinds = {"pesos", "quantity", "percent", "count", "whole"};
// Words that make a field a figure, in its name, id, aria-label, data-field or label.
const std::regex kFigureWords(
    R"((price|precio|cost|monto|amount|cash(?!ier)|efectivo|cantidad|quantity|qty|stock|tax|iva|)"
    R"(sort_order|orden|position|priorid|priority|l(i|í)mite|limit|largo|length|inicio|start|divisor|)"
    R"(folio|pct|%|percent|porcentaje|valor|value|factor|intervalo|interval|timeout|segundos|)"
    R"(p(a|á)gina|page|tokens|barras|units|declarado|descuento|discount|bpl|n(u|ú)mero|nro|ancho|)"
    R"(width|vat|total))",
    std::regex::icase);
// Words that make a field a code or a command, however figure-like the rest of its label.
const std::regex kCodeWords(R"((code|c(o|ó)digo|tax_id|\brut\b|barcode|_cmd|comando))",
                            std::regex::icase);
// Codes typed with the numeric keyboard that are no figure.
const std::set<std::string> kCodesWithDigits = {"barcode-input"};

bool IsFigure(const Field& f) {
  std::string words = f.Get("name") + " " + f.Get("id") + " " + f.Get("aria-label") + " " +
                      f.Get("data-field") + " " + f.label;
  if (f.Has("inputmode")) return true;
  return std::regex_search(words, kFigureWords) && !std::regex_search(words, kCodeWords);
}

void CheckField(const Field& f) {
  SCOPED_TRACE(f.where + ": " + f.tag);
  std::string type = f.Has("type") ? f.Get("type") : "text";
  EXPECT_NE(type, "number") << "a figure field is a text field of its kind";
  if (kNotTyped.contains(type)) return;
  if (kCodesWithDigits.contains(f.Get("id"))) {
    EXPECT_FALSE(f.Has("data-figure"));
    return;
  }
  if (!IsFigure(f)) {
    EXPECT_FALSE(f.Has("data-figure")) << "a text field that names no figure declares none";
    return;
  }
  ASSERT_TRUE(f.Has("data-figure")) << "a figure field declares its kind";
  const std::string kind = f.Get("data-figure");
  // A script's helper may pass the kind its caller names (a variable, not a quoted word).
  const bool passed = f.tag.find("'data-figure': " + kind) != std::string::npos;
  EXPECT_TRUE(kKinds.contains(kind) || passed) << kind;
  EXPECT_EQ(type, "text");
  for (const char* browser : {"min", "max", "step", "pattern"}) {
    EXPECT_FALSE(f.Has(browser)) << browser << ": the browser would refuse in its own words";
  }
  const bool decimals = f.Has("data-decimals");
  if (decimals) {
    EXPECT_TRUE(kind == "quantity" || kind == "percent") << "only these take decimals";
  }
  // A field whose page script reads it with its own rule (the count sheet's) says so.
  if (kind == "quantity" && !f.Has("data-own-refusal")) {
    EXPECT_TRUE(decimals) << "a quantity says how many decimals it takes";
  }
  const bool decimal_keys = kind == "quantity" || decimals;
  EXPECT_EQ(f.Get("inputmode"), decimal_keys ? "decimal" : "numeric") << "the keyboard of its kind";
}

TEST(FigureFields, EveryTemplateFieldDeclaresItsKind) {
  auto fields = TemplateFields();
  size_t figures = 0;
  for (const auto& f : fields) {
    CheckField(f);
    if (f.Has("data-figure")) figures++;
  }
  // The walk found the forms: the till's, the console's and the settings'.
  EXPECT_GT(fields.size(), 150u);
  EXPECT_GT(figures, 55u);
}

TEST(FigureFields, EveryFieldAPageScriptBuildsDeclaresItsKind) {
  auto fields = ScriptFields();
  EXPECT_FALSE(fields.empty());
  for (const auto& f : fields) CheckField(f);
}

// A figure the page works out from what a person typed reads it with the kind's reader
// (typed_figures.js), never with the browser's parsers; figures the server rendered (a data-
// attribute) are the server's own and may be read as numbers.
TEST(FigureFields, NoPageScriptParsesTypedTextItself) {
  static const std::regex own(R"((parseFloat|parseInt|Number)\(\s*[\w.\[\]()'"]*\.value\b)");
  static const std::regex number_type(R"(type\s*[:=]\s*['"]number['"]|\.type\s*=\s*['"]number)");
  for (const auto& file : FilesUnder(POS_STATIC_DIR "/js", ".js")) {
    std::string text = ReadFile(file);
    std::istringstream lines(text);
    std::string line;
    for (int n = 1; std::getline(lines, line); n++) {
      SCOPED_TRACE(file.filename().string() + ":" + std::to_string(n) + ": " + line);
      EXPECT_FALSE(std::regex_search(line, own));
      EXPECT_FALSE(std::regex_search(line, number_type));
    }
  }
}

}  // namespace
