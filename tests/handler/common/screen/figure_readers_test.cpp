// Every figure a screen reads goes through its kind's reader (figures.h, forms.h): this walks
// the sources of every screen and of the wiring and fails on a raw number parse anywhere else,
// so a new field cannot bring back a reading of its own (a "not a number gives 0", a
// saturated 64-bit limit, a decimal point taken as thousands).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The raw ways of turning text into a number.
const std::regex kRawParse(
    R"(\b(FormInt|FormIntOr|ParseIntForm|ReadFormNumber|ParseWholeNumber|from_chars|stoi|stol|stoll|stoul|stoull|stof|stod|stold|strtol|strtoll|strtoul|strtoull|strtod|strtof|atoi|atol|atoll|atof|sscanf)\s*\()");

// Files that parse numbers which are no figure a person types, each with why.
const std::map<std::string, std::string> kNotTyped = {
    {"src/handler/common/view/funcs.cpp", "template helpers read figures the server wrote"},
    {"src/handler/common/view/modifiers.cpp", "template modifiers read values the server wrote"},
    {"src/handler/till/pos/cart_version.cpp", "the cart version header the page echoes"},
    {"src/handler/till/pos/colors.cpp", "colour components of a stored theme"},
    {"src/handler/till/pos/form_values.cpp",
     "line positions and unit steps the cart's buttons send (and the factor's reader)"},
    {"src/handler/console/assistants/assistant_form.cpp", "the step index inside a field's name"},
    {"src/handler/console/terminals/mpago_admin_handler.cpp",
     "a payment id the terminal's peer sent"},
    {"src/handler/console/sap/sap_sales_register.cpp", "a peso figure the ERP sent"},
    {"src/handler/console/sap/sap_forms.cpp", "the ERP settings' own readers"},
    {"src/handler/console/sap/sap_products_admin.cpp", "the ERP price cells the page echoes"},
    {"src/handler/reports/conteo/quantities.cpp", "the count sheet's counted quantities"},
};

TEST(FigureReaders, ScreensReadFiguresOnlyThroughTheReaders) {
  const char* src = std::getenv("POS_SOURCE_DIR");
  const fs::path root = src ? src : ".";
  std::set<std::string> seen;
  std::set<std::string> raw;
  size_t files = 0;
  for (const char* dir : {"src/handler", "src/modules"}) {
    ASSERT_TRUE(fs::is_directory(root / dir)) << dir;
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const fs::path& p = entry.path();
      if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
      const std::string rel = fs::relative(p, root).generic_string();
      // The readers themselves.
      if (rel.starts_with("src/handler/common/screen/")) continue;
      files++;
      std::ifstream in(p);
      std::stringstream text;
      text << in.rdbuf();
      if (!std::regex_search(text.str(), kRawParse)) continue;
      std::string line;
      int number = 0;
      while (std::getline(text, line)) {
        number++;
        const std::string code = line.substr(0, line.find("//"));
        if (!std::regex_search(code, kRawParse)) continue;
        if (kNotTyped.contains(rel)) {
          seen.insert(rel);
        } else {
          raw.insert(rel + ":" + std::to_string(number) + ": " + line);
        }
      }
    }
  }
  EXPECT_GT(files, 100u);
  EXPECT_TRUE(raw.empty()) << "read a typed figure with its kind's reader (screen/figures.h):\n"
                           << [&] {
                                std::string out;
                                for (const auto& r : raw) out += r + "\n";
                                return out;
                              }();
  // An exception that no longer parses anything goes from the list.
  for (const auto& [file, why] : kNotTyped) EXPECT_TRUE(seen.contains(file)) << file;
}

}  // namespace
