#include "handler/common/view/view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "base/json.h"
#include "base/log.h"
#include "server/asset_versions.h"

namespace pos::view {
namespace {

namespace fs = std::filesystem;

// The opening bytes a template must have. Its length also sets how much of each file the scan
// below reads.
constexpr std::string_view kPragma = "{{%AUTOESCAPE context=\"HTML\"}}";

// A failed build is only recorded as a test failure here, because the helper has to return a
// value. The caller gets nullptr, so a test has to assert on the pointer before using it if it is
// to stop cleanly.
std::shared_ptr<const TemplateSet> MustBuild(std::vector<TemplateSource> sources) {
  auto set = TemplateSet::Build(sources);
  EXPECT_TRUE(set) << set.error().Message();
  return set ? *set : nullptr;
}

fs::path TemplatesDir() {
  return fs::path(POS_TEMPLATES_DIR);
}

TEST(TemplateFiles, EveryFileCarriesTheAutoEscapePragmaAndIsEmbedded) {
  std::set<std::string> embedded;
  // Embedded names are paths relative to the template folder with forward slashes, which is why
  // the disk side goes through generic_string before the lookup.
  for (const auto& t : EmbeddedTemplates()) embedded.insert(std::string(t.name));
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(TemplatesDir())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".html") continue;
    files++;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string head(kPragma.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::string name = fs::relative(entry.path(), TemplatesDir()).generic_string();
    EXPECT_EQ(head, kPragma) << name << " must start with the pragma";
    EXPECT_TRUE(embedded.contains(name)) << name << " is not embedded";
  }
  // Without this, a wrong or empty folder would let the loop check nothing and still pass.
  EXPECT_GT(files, 0u);
  EXPECT_TRUE(LoadTemplates());
  EXPECT_TRUE(Templates().Has("partials/error.html"));
}

// A JSON data block keeps its JSON intact for JSON.parse, and no value inside can end it.
TEST(Escaping, JsonDataBlockStaysJsonAndClosed) {
  auto set = MustBuild({{"d.html", R"tmpl({{%AUTOESCAPE context="HTML"}}
<script type="application/json" id="d">{{V:x-json}}</script>
)tmpl"}});
  ASSERT_TRUE(set);
  // The quotes and backslashes must come out unchanged. HTML entities such as &quot; are not
  // decoded inside a script element, so JSON.parse would fail on them.
  auto ok = set->Render("d.html", json::Value{{"V", R"({"a":["x \"y\""],"n":1})"}});
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_NE(ok->find(R"({"a":["x \"y\""],"n":1})"), std::string::npos) << *ok;
  auto hostile = set->Render("d.html", json::Value{{"V", R"(["</script><script>alert(1)//&"])"}});
  ASSERT_TRUE(hostile);
  EXPECT_NE(hostile->find(R"(["\u003c/script\u003e\u003cscript\u003ealert(1)//\u0026"])"),
            std::string::npos)
      << *hostile;
  EXPECT_EQ(hostile->find("</script><"), std::string::npos);
}

TEST(TemplateSet, RefusesTemplatesWithoutPragmaOrWithSyntaxErrors) {
  auto missing = TemplateSet::Build(std::vector<TemplateSource>{{"raw.html", "<p>{{V}}</p>"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "template raw.html: must start with {{%AUTOESCAPE context=\"HTML\"}}");
  // The section is opened and never closed. Only the start of the message is compared, since the
  // rest is the detail of the syntax error.
  auto broken = TemplateSet::Build(std::vector<TemplateSource>{
      {"bad.html", "{{%AUTOESCAPE context=\"HTML\"}}{{#OPEN}}never closed"}});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().Message().starts_with("parsing template bad.html: "))
      << broken.error().Message();
}

// One hostile value through every position a screen puts values in.
TEST(Escaping, HostileValueIsInertInEveryPosition) {
  // The positions are element text, quoted and unquoted attributes, a link, a query value, an
  // image source, a script string and bare script expression, an event handler and a style. Each
  // is parsed by different rules, so one kind of escaping would not cover them all.
  auto set = MustBuild({{"t.html", R"tmpl({{%AUTOESCAPE context="HTML"}}
<p>{{V}}</p>
<input value="{{V}}">
<input value={{V}}>
<a href="{{V}}">x</a>
<a href="/pos?q={{V:u}}">y</a>
<img src="{{V}}">
<script>var v = "{{V}}"; var w = {{V}};</script>
<div onclick="f('{{V}}')">z</div>
<div style="color: {{V}}">s</div>
)tmpl"}});
  ASSERT_TRUE(set);
  // The values try different ways out: closing a double-quoted attribute, a script URL, closing a
  // single-quoted attribute, and ending the script element early.
  for (std::string hostile : {"\"><script>alert(1)</script>", "javascript:alert(1)",
                              "' onmouseover='alert(1)", "</script><script>alert(1)//"}) {
    SCOPED_TRACE(hostile);
    auto out = set->Render("t.html", json::Value{{"V", hostile}});
    ASSERT_TRUE(out) << out.error().Message();
    // Only the template's own script element; no markup, handler or script URL from the value.
    size_t scripts = 0;
    for (size_t p = out->find("<script"); p != std::string::npos; p = out->find("<script", p + 1)) {
      scripts++;
    }
    EXPECT_EQ(scripts, 1u) << *out;
    EXPECT_EQ(out->find("</script><"), std::string::npos) << *out;
    EXPECT_EQ(out->find("href=\"javascript"), std::string::npos) << *out;
    EXPECT_EQ(out->find("src=\"javascript"), std::string::npos) << *out;
    EXPECT_EQ(out->find("' onmouseover"), std::string::npos) << *out;
    EXPECT_EQ(out->find("\"><"), std::string::npos) << *out;
    // Inside the script string the quote cannot close it.
    EXPECT_EQ(out->find("var v = \"\""), std::string::npos) << *out;
  }
  auto js = set->Render("t.html", json::Value{{"V", "javascript:alert(1)"}});
  // A link with a refused scheme is replaced whole by "#", so the anchor stays in the page but
  // leads nowhere.
  EXPECT_NE(js->find("<a href=\"#\">x</a>"), std::string::npos) << *js;
  auto q = set->Render("t.html", json::Value{{"V", "a b&c"}});
  // The u modifier encodes for a query string: the space becomes + and & becomes %26, so the value
  // cannot start another parameter.
  EXPECT_NE(q->find("/pos?q=a+b%26c"), std::string::npos) << *q;
}

TEST(ViewModel, AdapterRules) {
  // A section opens on a value that counts as true, and its NOT_ twin opens on false, zero, an
  // empty string, an empty list or object, or null. Rows can read outer names, items of a plain
  // list are read as Value, and an include takes its file from the "@template" key of the object
  // it names.
  auto set = MustBuild({
      {"page.html", R"tmpl({{%AUTOESCAPE context="HTML"}}
[{{Name}}|{{Count}}|{{Price}}|{{Flag}}]
{{#Flag}}flag-on{{/Flag}}{{#NOT_Flag}}flag-off{{/NOT_Flag}}
{{#Name}}has-name{{/Name}}{{#NOT_Name}}no-name{{/NOT_Name}}
{{#Count}}count>0{{/Count}}{{#NOT_Count}}count=0{{/NOT_Count}}
{{#NOT_Missing}}missing-null{{/NOT_Missing}}
{{#Items}}<li>{{Label}} x{{Qty}} of {{Name}}</li>{{/Items}}{{#NOT_Items}}empty-list{{/NOT_Items}}
{{#Tags}}({{Value}}){{/Tags}}
{{#Shift}}shift {{Id}}{{/Shift}}{{#NOT_Box}}no-box{{/NOT_Box}}
{{>Cart}}
)tmpl"},
      {"partials/cart.html",
       R"tmpl({{%AUTOESCAPE context="HTML"}}<cart>{{Total:x-money}}{{Name}}</cart>)tmpl"},
  });
  ASSERT_TRUE(set);
  struct Case {
    std::string model;
    std::vector<std::string> want;
  };
  // In the first model, Box is an empty object and so counts as absent, and the cart prints no
  // name because its own object has none. The second model omits Price, which prints as nothing
  // between its bars: [|0||false].
  const Case cases[] = {
      {R"({"Name":"Caja 1","Count":3,"Price":1.5,"Flag":true,"Missing":null,
           "Items":[{"Label":"Cono","Qty":2},{"Label":"Copa","Qty":1}],
           "Tags":["a","<b>"],"Shift":{"Id":"s1"},"Box":{},
           "Cart":{"@template":"partials/cart.html","Total":120000}})",
       {"[Caja 1|3|1.5|true]", "flag-on", "has-name", "count>0", "missing-null",
        "<li>Cono x2 of Caja 1</li><li>Copa x1 of Caja 1</li>", "(a)(&lt;b&gt;)", "shift s1",
        "no-box", "<cart>$1.200</cart>"}},
      {R"({"Name":"","Count":0,"Flag":false,"Items":[]})",
       {"[|0||false]", "flag-off", "no-name", "count=0", "empty-list"}},
  };
  for (const auto& c : cases) {
    auto model = json::Parse(c.model);
    ASSERT_TRUE(model);
    auto out = set->Render("page.html", *model);
    ASSERT_TRUE(out) << out.error().Message();
    // Each expected piece is searched for on its own, so the order of the pieces and the
    // whitespace between them are not checked.
    for (const auto& w : c.want) EXPECT_NE(out->find(w), std::string::npos) << w << "\n" << *out;
  }
  // Includes see only their own object, never the parent's keys.
  auto out = set->Render(
      "page.html",
      *json::Parse(R"({"Name":"parent","Cart":{"@template":"partials/cart.html","Total":0}})"));
  EXPECT_NE(out->find("<cart>$0</cart>"), std::string::npos) << *out;
}

// A name resolves in the innermost data that holds it: a row's false, empty, zero or null value
// never shows the page's section of the same name, and a section opened by a page flag inside
// another section still reads that section's own data first.
TEST(ViewModel, NamesResolveWhereTheirDataIs) {
  auto set = MustBuild({{"s.html", R"tmpl({{%AUTOESCAPE context="HTML"}}
{{#Items}}[{{Name}}:{{#Sales}}Sí{{/Sales}}{{#NOT_Sales}}No{{/NOT_Sales}}:{{Sales}}]{{/Items}}
{{#Bars}}<{{#HasRows}}{{#Rows}}({{Name}}){{/Rows}}|{{Units}}{{/HasRows}}{{#NOT_HasRows}}vacío{{/NOT_HasRows}}>{{/Bars}}
{{#Items}}{{#Note}}note={{Note}}{{/Note}}{{#NOT_Note}}sin-nota{{/NOT_Note}};{{/Items}}
{{#Items}}{{Page}}{{/Items}}
)tmpl"}});
  ASSERT_TRUE(set);
  // The page repeats names that the rows and Bars also use, with different values, so a lookup in
  // the wrong place changes the output. Row d leaves Note out, and Bars leaves HasRows out, to
  // test the fall back to the page.
  auto model = json::Parse(R"({
    "Sales": {"Enabled": true}, "Note": "page-note", "Name": "page", "Page": "P",
    "Rows": [{"Name": "page-row"}], "Units": 99, "HasRows": true,
    "Items": [{"Name": "a", "Sales": true, "Note": "n"}, {"Name": "b", "Sales": false, "Note": ""},
              {"Name": "c", "Sales": null, "Note": null}, {"Name": "d", "Sales": 0}],
    "Bars": {"Rows": [{"Name": "bar-1"}, {"Name": "bar-2"}], "Units": 5}})");
  ASSERT_TRUE(model);
  auto out = set->Render("s.html", *model);
  ASSERT_TRUE(out) << out.error().Message();
  // Opening a section and printing a value are separate matters. Null prints nothing, while false
  // and 0 print as text even though their section stays closed.
  EXPECT_NE(out->find("[a:Sí:true][b:No:false][c:No:][d:No:0]"), std::string::npos) << *out;
  // Bars has no HasRows, so the page's true opens the section. Inside it, Rows and Units still
  // come from Bars: two bar rows and 5, not page-row and 99.
  EXPECT_NE(out->find("<(bar-1)(bar-2)|5>"), std::string::npos) << *out;
  // A key left out of a row still reads the page's value.
  EXPECT_NE(out->find("note=n;sin-nota;sin-nota;note=page-note;"), std::string::npos) << *out;
  EXPECT_NE(out->find("PPPP"), std::string::npos) << *out;
  // With the bars' own flag false, the page's true flag does not open the table.
  (*model)["Bars"]["HasRows"] = false;
  out = set->Render("s.html", *model);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_NE(out->find("<vacío>"), std::string::npos) << *out;
}

TEST(ViewModel, Modifiers) {
  auto set = MustBuild(
      {{"m.html",
        R"tmpl({{%AUTOESCAPE context="HTML"}}{{V:x-money}}|{{V:x-raw-money}}|{{B:x-base-bars}}|{{B:x-base-bars-input}}|{{P:x-promo-type}}|{{T:x-date}}|{{T:x-datetime}}|{{Q:x-qty}}|{{D:x-days}}|{{M:x-payment-label}})tmpl"}});
  ASSERT_TRUE(set);
  struct Case {
    std::string model, want;
  };
  // V is in hundredths and B in half bars, so 120050 gives $1.200 and 3 gives 1.5 barras. The year
  // 1 timestamp is the zero time and prints as nothing, which leaves the empty fields in otro|||2.
  // The plain "efectivo" relies on no payment labeler being installed when this test runs.
  const Case cases[] = {
      {R"({"V":120050,"B":3,"P":"time_range","T":"2024-03-05T14:07:59-03:00","Q":1.15,"D":"1, 3,7","M":"efectivo"})",
       "$1.200|1200|1.5 barras|1.5|Happy hour|2024-03-05|2024-03-05 "
       "14:07|1.15|Lun,Mié,Dom|efectivo"},
      {R"({"V":-150000,"B":2,"P":"otro","T":"0001-01-01T00:00:00Z","Q":2,"D":"1,9,x","M":""})",
       "-$1.500|-1500|1 barra|1|otro|||2|Lun,9,x|"},
      // Text a modifier cannot read passes through, and is still escaped afterwards.
      {R"({"V":"<i>","B":"<b>","P":"<p>","T":"<t>","Q":"<q>","D":"<d>","M":"<m>"})",
       "&lt;i&gt;|&lt;i&gt;|&lt;b&gt;|&lt;b&gt;|&lt;p&gt;|&lt;t&gt;|&lt;t&gt;|&lt;q&gt;|&lt;d&gt;|&"
       "lt;m&gt;"},
  };
  for (const auto& c : cases) {
    auto out = set->Render("m.html", *json::Parse(c.model));
    ASSERT_TRUE(out) << out.error().Message();
    // The whole output is compared, so the bars show which modifier produced which field,
    // including the empty ones.
    EXPECT_EQ(*out, c.want);
  }
}

TEST(ViewModel, JSONForScriptsCannotEndItsElement) {
  auto set = MustBuild(
      {{"j.html", std::string(kPragma) + "<script type=\"application/json\" id=\"d\">{{J:x-json}}"
                                         "</script><p>{{J}}</p>"}});
  ASSERT_TRUE(set);
  // The middle piece is an ordinary literal because a raw string would keep its \x escapes as
  // text. It holds U+2028, a line separator that JSON allows in strings but older JavaScript did
  // not allow in string literals.
  const std::string hostile = R"({"name":"</script><script>alert(1)</script>)"
                              "\xE2\x80\xA8"
                              R"( & <b>"})";
  auto out = set->Render("j.html", Model{{"J", hostile}});
  ASSERT_TRUE(out) << out.error().Message();
  // Cutting at the first <p> separates the JSON block from the paragraph, which prints the same
  // value under normal HTML escaping.
  const std::string body = out->substr(0, out->find("<p>"));
  EXPECT_EQ(body,
            "<script type=\"application/json\" id=\"d\">"
            R"({"name":"\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e\u2028 )"
            R"(\u0026 \u003cb\u003e"}</script>)");
  // Elsewhere the same value is still escaped as usual.
  EXPECT_EQ(out->find("<script>alert"), std::string::npos);
}

// Static files are named by their content's version; a path no held file answers stays as it is.
TEST(ViewModel, AssetURLsCarryTheFilesVersion) {
  server::RecordAssetVersion("/static/css/t.css", "00112233445566ff");
  server::RecordAssetVersion("/static/vendor/h.js", "0123456789abcdef");
  // x-asset takes its path from the template itself, so the model needs no ASSET key, while
  // x-asset-url takes the path from the model's value. The image has no recorded version and
  // therefore gets no v parameter.
  auto set = MustBuild(
      {{"a.html",
        R"tmpl({{%AUTOESCAPE context="HTML"}}<link href="{{ASSET:x-asset=/static/css/t.css}}"><script src="{{H:x-asset-url}}"></script><img src="{{ASSET:x-asset=/static/none.png}}">)tmpl"}});
  ASSERT_TRUE(set);
  auto out = set->Render("a.html", Model{{"H", "/static/vendor/h.js"}});
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(
      *out,
      "<link href=\"/static/css/t.css?v=00112233445566ff\"><script "
      "src=\"/static/vendor/h.js?v=0123456789abcdef\"></script><img src=\"/static/none.png\">");
}

TEST(ViewModel, TextColourOnABackground) {
  auto set = MustBuild({{"c.html", R"tmpl({{%AUTOESCAPE context="HTML"}}{{C:x-text-on}})tmpl"}});
  ASSERT_TRUE(set);
  // Light catalogue colours take near-black text, dark ones white; white on the cash button's
  // orange would read at 2.15:1.
  const std::pair<const char*, const char*> cases[] = {
      {"#F59E0B", "#111827"}, {"#22C55E", "#111827"}, {"#ffffff", "#111827"}, {"#fa0", "#111827"},
      {"#1E3A8A", "#ffffff"}, {"#000000", "#ffffff"}, {"red", "#ffffff"},     {"#12345", "#ffffff"},
      {"#GG0000", "#ffffff"}, {"", "#ffffff"},
  };
  for (const auto& [colour, want] : cases) {
    view::Model m = view::Model::object();
    m["C"] = colour;
    auto out = set->Render("c.html", m);
    ASSERT_TRUE(out) << out.error().Message();
    EXPECT_EQ(*out, want) << colour;
  }
}

TEST(PageParts, AnyTemplateIncludesThemWithoutTheModelNamingThem) {
  // PAGE_HEAD and PAGE_END_SCRIPTS are answered by fixed files under page/, unlike other includes,
  // which need an object in the model. The head prints V to show that the page's "x" does not
  // reach it.
  auto set = MustBuild({
      {"page/head.html", R"tmpl({{%AUTOESCAPE context="HTML"}}<h>{{V}}</h>)tmpl"},
      {"page/end-scripts.html", R"tmpl({{%AUTOESCAPE context="HTML"}}<s>)tmpl"},
      {"a.html",
       R"tmpl({{%AUTOESCAPE context="HTML"}}[{{>PAGE_HEAD}}|{{V}}|{{>PAGE_END_SCRIPTS}}])tmpl"},
      {"partials/p.html", R"tmpl({{%AUTOESCAPE context="HTML"}}({{>PAGE_END_SCRIPTS}}))tmpl"},
  });
  ASSERT_TRUE(set);
  view::Model m = view::Model::object();
  m["V"] = "x";
  // The part sees no values of the page.
  auto page = set->Render("a.html", m);
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_EQ(*page, "[<h></h>|x|<s>]");
  auto partial = set->Render("partials/p.html", m);
  ASSERT_TRUE(partial) << partial.error().Message();
  EXPECT_EQ(*partial, "(<s>)");
}

// Data for a page's script travels in a JSON block that the browser never runs: written
// through x-json, it reads back whole and nothing in it closes the block.
TEST(Escaping, JSONDataBlocksReadBackAndCannotCloseTheBlock) {
  auto set = MustBuild({{"t.html", R"tmpl({{%AUTOESCAPE context="HTML"}}
<script type="application/json" id="d">{{Data:x-json}}</script>
)tmpl"}});
  ASSERT_TRUE(set);
  const json::Value data = {{"name", "</script><script>alert(1)</script>"}, {"n", 3}};
  auto out = set->Render("t.html", json::Value{{"Data", json::Write(data)}});
  ASSERT_TRUE(out) << out.error().Message();
  const std::string open = R"(<script type="application/json" id="d">)";
  const size_t at = out->find(open);
  ASSERT_NE(at, std::string::npos);
  // The search starts at the opening tag, so this is the first place where a browser would end the
  // block. If the value held a raw closing tag, the cut would come too early and the parse below
  // would fail.
  const size_t end = out->find("</script>", at);
  EXPECT_EQ(out->find("<script", at + 1), std::string::npos) << *out;
  // The JSON lies between the end of the opening tag and the closing tag, so its length is end
  // minus at minus the tag's own length.
  auto back = json::Parse(out->substr(at + open.size(), end - at - open.size()));
  ASSERT_TRUE(back) << *out;
  EXPECT_EQ(*back, data);
  // Text that is not JSON never reaches the block.
  auto broken = set->Render("t.html", json::Value{{"Data", "1; alert(1)"}});
  // Rendering still succeeds for unreadable text, but the block holds null, which the page's
  // script can parse.
  ASSERT_TRUE(broken);
  EXPECT_NE(broken->find(">null</script>"), std::string::npos) << *broken;
}

// Every full page is built on the one skeleton, and no template carries a style block, an
// inline script or an inline event handler: those are files of the static folder. The only
// script elements without a file are JSON data blocks, filled through x-json alone.
TEST(TemplateFiles, FullPagesUseTheSkeletonAndCarryNoInlineStyleOrScript) {
  // Matches whitespace, then "on" with letters and an equals sign, such as onclick=. The hx-on
  // attributes need their own search because the hyphen breaks this pattern.
  const std::regex inline_handler(R"re(\son[a-z]+\s*=)re", std::regex::icase);
  // The two lookaheads excuse a script tag that has a src or is a JSON block. A tag with neither
  // attribute matches, and so fails the template.
  const std::regex inline_script(
      R"re(<script(?![^>]*\ssrc=)(?![^>]*\stype="application/json")[^>]*>)re", std::regex::icase);
  const std::regex data_block(R"re(<script[^>]*\stype="application/json"[^>]*>([^<]*)</script>)re",
                              std::regex::icase);
  // regex_match applies this to the block's entire content, so the content must be one x-json
  // placeholder and nothing else, not even spaces.
  const std::regex data_value(R"re(\{\{[A-Za-z]+:x-json\}\})re");
  const std::regex plain_asset(R"re(\s(src|href)="/(static|tema)/)re");
  for (const auto& t : EmbeddedTemplates()) {
    // The copy gives the regex iterator below a named string to walk. It keeps positions into that
    // string, which must stay alive for the whole loop.
    std::string text(t.text);
    std::string name(t.name);
    EXPECT_EQ(text.find("<style"), std::string::npos) << name;
    EXPECT_EQ(text.find("hx-on"), std::string::npos) << name;
    EXPECT_FALSE(std::regex_search(text, inline_handler)) << name;
    EXPECT_FALSE(std::regex_search(text, inline_script)) << name;
    // Static files go by their versioned URL, so browsers keep them until they change.
    EXPECT_FALSE(std::regex_search(text, plain_asset)) << name;
    for (std::sregex_iterator it(text.begin(), text.end(), data_block), end; it != end; ++it) {
      EXPECT_TRUE(std::regex_match((*it)[1].str(), data_value)) << name << ": " << it->str();
    }
    // The doctype marks a full page. Partials have none and are not required to include the
    // skeleton.
    if (text.find("<!DOCTYPE html>") != std::string::npos) {
      EXPECT_NE(text.find("{{>PAGE_HEAD}}"), std::string::npos) << name;
      EXPECT_NE(text.find("{{>PAGE_END}}"), std::string::npos) << name;
    }
  }
  for (const char* page :
       {"pos.html", "login.html", "ayuda.html", "receipt.html", "shift_report.html",
        "panel_productos.html", "sales_history.html", "partials/sales_history.html"}) {
    EXPECT_TRUE(Templates().Has(page)) << page;
  }
}

TEST(RenderTemplate, RendersIntoTheAnswerKeepingTheCallersStatus) {
  auto set = MustBuild({{"ok.html", "{{%AUTOESCAPE context=\"HTML\"}}<b>{{V}}</b>"}});
  // The caller sets the status and headers before rendering. A successful render fills the body
  // and the content type and leaves the rest alone.
  server::Response w;
  w.status = 422;
  w.Set("HX-Trigger", "{\"pos:payment-applied\":true}");
  RenderTemplate(w, *set, "ok.html", json::Value{{"V", "hola"}});
  EXPECT_EQ(w.status, 422);
  EXPECT_EQ(w.body, "<b>hola</b>");
  EXPECT_EQ(w.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.Header("HX-Trigger"), "{\"pos:payment-applied\":true}");
}

TEST(RenderTemplate, FailuresAreLoggedAndAnswered500) {
  auto set = MustBuild({{"inc.html", "{{%AUTOESCAPE context=\"HTML\"}}<p>start</p>{{>Part}}"}});
  struct Case {
    std::string name;
    json::Value model;
    std::string log;
  };
  // The first case fails at once, on an unknown entry template. The second fails at its include,
  // after "<p>start</p>", so the response body may only be written once the whole render has
  // succeeded.
  const Case cases[] = {
      {"partials/nope.html", json::Value::object(),
       "Template error partials/nope.html: template \"partials/nope.html\" is undefined"},
      {"inc.html", json::Value{{"Part", {{"@template", "partials/absent.html"}}}},
       "Template error inc.html: included template \"partials/absent.html\" is undefined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture has to exist before the render, because it collects what is logged during its
    // lifetime.
    log::Capture logged;
    server::Response w;
    w.Set("HX-Trigger", "x");
    RenderTemplate(w, *set, c.name, c.model);
    EXPECT_EQ(w.status, 500);
    EXPECT_EQ(w.body, "Error al mostrar la página\n");
    // A header set for the successful answer must not survive the failure, or the browser would
    // fire the event although the page was not shown.
    EXPECT_EQ(w.Header("HX-Trigger"), "");
    EXPECT_TRUE(logged.Contains(c.log)) << logged.Text();
    // Never a truncated page.
    EXPECT_EQ(w.body.find("start"), std::string::npos);
  }
}

TEST(RenderError, TheSharedErrorBox) {
  server::Response w;
  // The message goes through template escaping like other values, so callers pass plain text and
  // not markup.
  RenderError(w, "Stock insuficiente <x>");
  EXPECT_EQ(w.status, 200);
  EXPECT_NE(w.body.find("class=\"alert alert-error\""), std::string::npos) << w.body;
  EXPECT_NE(w.body.find("Stock insuficiente &lt;x&gt;"), std::string::npos) << w.body;
}

TEST(WriteJSON, GoCompatibleBodyWithLineBreak) {
  server::Response w;
  WriteJSON(w, 200, json::Value::array());
  EXPECT_EQ(w.body, "[]\n");
  EXPECT_EQ(w.Header("Content-Type"), "application/json");
  server::Response e;
  WriteJSON(e, 404, json::Value{{"error", "no <existe> & ya"}});
  EXPECT_EQ(e.status, 404);
  EXPECT_EQ(e.body, "{\"error\":\"no \\u003cexiste\\u003e \\u0026 ya\"}\n");
}

}  // namespace
}  // namespace pos::view
