// The settings and folio forms: what each field does to the stored record, the refusals that
// change nothing, and the record published after a save.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "base/files.h"
#include "handler/console/system/system_fixture.h"

namespace pos::handler::admin::testing {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Everything the form shows for BaseConfig, as a browser would send it back unchanged (check
// boxes that are off are not sent).
Fields UnchangedForm() {
  return {{"scale_prefix", "20"},
          {"scale_total_length", "13"},
          {"scale_plu_start", "2"},
          {"scale_plu_length", "5"},
          {"scale_weight_start", "7"},
          {"scale_weight_length", "5"},
          {"scale_weight_divisor", "1000"},
          {"scale_lookup_mode", "plu"},
          {"receipt_printer", "Termica"},
          {"company_name", "Heladería Sur"},
          {"company_address_line_2", "Local 4"},
          {"dte_tipo", "39"}};
}

// The form with `changes` replacing (or adding) fields, url-encoded.
std::string Encode(const Fields& changes) {
  Fields fields = UnchangedForm();
  for (const auto& [name, value] : changes) {
    auto it =
        std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
    if (it != fields.end())
      it->second = value;
    else
      fields.emplace_back(name, value);
  }
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += name + '=';
    for (unsigned char c : value) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_')
        out += static_cast<char>(c);
      else
        out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

class FormsTest : public SystemScreenTest {
 protected:
  server::Response Save(const Fields& changes) {
    return Post("/admin/settings/update", Encode(changes));
  }
  std::string FileText(const std::string& path) {
    return files::Read(path).value_or("<unreadable>");
  }
  config::Config Stored() {
    auto loaded = config::Load(SetupFile());
    EXPECT_TRUE(loaded) << loaded.error().Message();
    return loaded ? *loaded : config::Config{};
  }
};

TEST_F(FormsTest, EveryActionRefusesOtherMethods) {
  for (const char* route :
       {"/admin/settings/update", "/admin/folios/update", "/admin/settings/print-test/cut",
        "/admin/settings/print-test/drawer", "/admin/settings/print-test/dnf",
        "/admin/settings/print-test/comanda", "/admin/system/restart", "/admin/system/stop",
        "/admin/update/config", "/admin/update/check", "/admin/update/apply"}) {
    for (const char* method : {"GET", "PUT", "DELETE"}) {
      server::Response w = mux_->Serve(server::NewRequest(method, route));
      EXPECT_EQ(w.status, 405) << method << " " << route;
      EXPECT_EQ(w.body.find("Metodo no permitido"), 0u) << route;
      EXPECT_EQ(w.Header("Allow"), "POST") << route;
    }
  }
  EXPECT_EQ(printed_.str(), "");
}

TEST_F(FormsTest, SavePublishesTheRecordItWrote) {
  const auto before = cfg_->Current();
  server::Response w = Save({{"company_name", "  "},
                             {"company_address_line_2", ""},
                             {"company_tax_id", "76.111.222-3"},
                             {"branch_address", "Av. Costanera 1"},
                             {"thank_you_message", ""},
                             {"keyboard_text_enabled", "on"},
                             {"dte_enabled", "on"},
                             {"dte_dnf_enabled", "on"},
                             {"dte_tipo", "41"},
                             {"dte_res_nro", "80"},
                             {"scale_enabled", "on"},
                             {"printing_enabled", "on"},
                             {"printing_encoding", " CP858 "}});
  ASSERT_EQ(w.status, 303) << w.body;
  EXPECT_EQ(w.Header("Location"), "/admin?section=settings&msg=Configuraci%C3%B3n+guardada");

  const auto live = cfg_->Current();
  EXPECT_NE(live, before);
  // A blank company name keeps the stored one; a blank second line clears it.
  EXPECT_EQ(live->company.name, "Heladería Sur");
  EXPECT_EQ(live->company.address_line_2, "");
  EXPECT_EQ(live->company.tax_id, "76.111.222-3");
  // Non-fiscal documents win over the electronic ones and stop the sending.
  EXPECT_TRUE(live->dte.dnf_enabled);
  EXPECT_FALSE(live->dte.enabled);
  EXPECT_FALSE(live->dte.send_to_sii);
  EXPECT_EQ(live->dte.tipo_dte, 41);
  EXPECT_EQ(live->dte.res_nro, 80);
  EXPECT_TRUE(live->keyboard.text_enabled);
  EXPECT_FALSE(live->keyboard.numeric_enabled);
  EXPECT_TRUE(live->scale.enabled);
  EXPECT_TRUE(live->printing.enabled);
  EXPECT_EQ(live->printing.encoding, "cp858");
  // Fields that are not on the form keep their values.
  EXPECT_EQ(live->printing.paper_width_mm, 80);
  EXPECT_EQ(live->dte.token, before->dte.token);
  // Completed by the save: a blank thank-you message takes its default.
  EXPECT_FALSE(live->printing.thank_you_message.empty());

  // The published record is the one in setup.json.
  EXPECT_EQ(config::EncodeJSON(*live), config::EncodeJSON(Stored()));
}

// Printing is switched on and off from the console; an encoding it doesn't know keeps the saved
// one, so a stale form can't make tickets unreadable.
TEST_F(FormsTest, PrintingOnOffAndItsCharacterSet) {
  ASSERT_EQ(Save({{"printing_enabled", "on"}, {"printing_encoding", "cp850"}}).status, 303);
  EXPECT_TRUE(cfg_->Current()->printing.enabled);
  EXPECT_EQ(cfg_->Current()->printing.encoding, "cp850");
  ASSERT_EQ(Save({{"printing_encoding", "klingon"}}).status, 303);
  EXPECT_FALSE(cfg_->Current()->printing.enabled);
  EXPECT_EQ(cfg_->Current()->printing.encoding, "cp850");
  EXPECT_EQ(Stored().printing.encoding, "cp850");
}

TEST_F(FormsTest, TheBranchAddressSurvivesTheSaveAndComesBackOnThePage) {
  ASSERT_EQ(Save({{"branch_address", " Av. Costanera 1, Puerto Montt "}}).status, 303);
  const config::Config stored = Stored();
  EXPECT_EQ(stored.company.branch_address, "Av. Costanera 1, Puerto Montt");
  EXPECT_EQ(stored.branch.address, "Av. Costanera 1, Puerto Montt");
  EXPECT_EQ(cfg_->Current()->branch.address, "Av. Costanera 1, Puerto Montt");
  server::Response page = Get("/admin?section=settings&msg=Configuraci%C3%B3n+guardada");
  EXPECT_NE(page.body.find("name=\"branch_address\" value=\"Av. Costanera 1, Puerto Montt\""),
            std::string::npos);
  EXPECT_NE(page.body.find("Configuración guardada"), std::string::npos);
}

TEST_F(FormsTest, ScaleRefusalsChangeNothing) {
  const std::string file = FileText(SetupFile());
  const auto before = cfg_->Current();
  struct Case {
    Fields changes;
    std::string_view message;
  };
  const Case cases[] = {
      {{{"scale_total_length", "0"}}, "Error: el largo total debe ser mayor que cero"},
      // The layout is checked with the scale switched off too.
      {{{"scale_prefix", " "}}, "Error: el prefijo de la balanza es obligatorio"},
      {{{"scale_lookup_mode", "otro"}, {"scale_enabled", "on"}},
       "Error: modo de búsqueda inválido"},
  };
  for (const Case& c : cases) {
    const std::string form = Encode(c.changes);
    server::Response w = Save(c.changes);
    EXPECT_EQ(w.status, 200) << form;
    EXPECT_NE(w.body.find(std::string(c.message)), std::string::npos) << form;
    EXPECT_NE(w.body.find("admin-banner-error"), std::string::npos);
    EXPECT_EQ(FileText(SetupFile()), file) << form;
    EXPECT_EQ(cfg_->Current(), before) << form;
  }
  // Text where a number belongs is refused naming the field; nothing is saved. Blank keeps it.
  server::Response typo = Save({{"scale_total_length", "abc"}});
  EXPECT_EQ(typo.status, 200);
  EXPECT_NE(typo.body.find("Error: Número inválido: &quot;abc&quot; en «Largo total»"),
            std::string::npos);
  EXPECT_EQ(FileText(SetupFile()), file);
  EXPECT_EQ(cfg_->Current(), before);
  ASSERT_EQ(Save({{"scale_total_length", " "}}).status, 303);
  EXPECT_EQ(cfg_->Current()->scale.total_length, 13);
}

TEST_F(FormsTest, AFailedWriteLeavesTheLiveRecordAsItWas) {
  const auto before = cfg_->Current();
  // A folder where setup.json is written stands for a disk that refuses the file.
  std::filesystem::remove(SetupFile());
  std::filesystem::create_directory(SetupFile());
  server::Response w = Save({{"company_tax_id", "1-9"}});
  EXPECT_EQ(w.status, 200);
  EXPECT_NE(w.body.find("admin-banner-error"), std::string::npos);
  EXPECT_EQ(cfg_->Current(), before);
}

TEST_F(FormsTest, RecipientsAreSplitTrimmedAndDeduplicated) {
  ASSERT_EQ(Save({{"notify_email_recipients", "a@x.cl; a@x.cl, b@y.cl\n"}}).status, 303);
  EXPECT_EQ(cfg_->Current()->notify.email_recipients,
            (std::vector<std::string>{"a@x.cl", "b@y.cl"}));
  EXPECT_NE(Get("/admin?section=settings").body.find(">a@x.cl, b@y.cl</textarea>"),
            std::string::npos);
  ASSERT_EQ(Save({{"notify_email_recipients", ""}}).status, 303);
  EXPECT_TRUE(cfg_->Current()->notify.email_recipients.empty());
  // An empty list shows the company's address.
  EXPECT_NE(Get("/admin?section=settings").body.find(">dueno@example.cl</textarea>"),
            std::string::npos);
}

TEST_F(FormsTest, FolioFormKeepsBlanksAndShowsTheStoresRefusals) {
  ASSERT_EQ(Post("/admin/folios/update",
                 "fecha_carga=&folio_inicial=1&folio_final=300&folio_actual=25&alerta_folios_pct=")
                .Header("Location"),
            "/admin?section=folios&msg=Folios+actualizados");
  folio::CAF now = folios_->Snapshot();
  EXPECT_EQ(now.fecha_carga, "2026-01-01");
  EXPECT_EQ(now.folio_final, 300);
  EXPECT_EQ(now.folio_actual, 25);
  EXPECT_EQ(now.alerta_folios_pct, 10);
  EXPECT_EQ(files::Read(CafFile()).value_or(""), folio::EncodeCAF(now));

  const std::string file = files::Read(CafFile()).value_or("");
  struct Case {
    std::string_view form;
    std::string_view message;
  };
  const Case cases[] = {
      {"folio_inicial=50&folio_final=10", "Error: folio_final 10 es menor que folio_inicial 50"},
      // A page loaded before the last sales would hand their folios out again.
      {"folio_actual=24", "Error: no se puede retroceder el folio actual"},
      {"alerta_folios_pct=120",
       "Error: Porcentaje inválido: &quot;120&quot; en «Alerta de folios» (máximo 100%)"},
      {"folio_final=1e308", "Error: Número inválido: &quot;1e308&quot; en «Folio final»"},
  };
  for (const Case& c : cases) {
    server::Response w = Post("/admin/folios/update", c.form);
    EXPECT_EQ(w.status, 200) << c.form;
    EXPECT_NE(w.body.find(std::string(c.message)), std::string::npos) << c.form << w.body;
    // The section shows the stored values, not the rejected entry.
    EXPECT_NE(w.body.find("name=\"folio_actual\" value=\"25\""), std::string::npos);
    EXPECT_EQ(files::Read(CafFile()).value_or(""), file);
  }
  // A new range of its own may start anew.
  ASSERT_EQ(
      Post("/admin/folios/update", "folio_inicial=301&folio_final=400&folio_actual=300").status,
      303);
  EXPECT_EQ(folios_->PeekNext(), 301);
}

TEST_F(FormsTest, FolioFormWithoutAStore) {
  deps_.folios = nullptr;
  Build();
  server::Response w = Post("/admin/folios/update", "folio_inicial=1");
  EXPECT_EQ(w.status, 303);
  EXPECT_EQ(w.Header("Location"),
            "/admin?section=folios&msg=Error%3A+control+de+folios+no+disponible");
}

}  // namespace
}  // namespace pos::handler::admin::testing
