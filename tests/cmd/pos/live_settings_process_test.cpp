// Every field of the console's settings form, the push target of the sync form and the ERP's
// automatic posting take effect on the next sale or request of the running till: one start, the
// settings changed one after another as the pages post them, each followed by what it changes
// (the stored sale, the printed receipt on the standard-output backend, the tax-document
// service, the e-mail service, the ERP, the central server, the selling screen). The form's
// fields are read from the page itself, so a field added to it without a step here fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_dte_service.h"
#include "fakes/fake_email_service.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_service_layer.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

// Runs one till process against fake tax-document, e-mail, central and ERP servers, and checks
// each setting by what comes out of the till afterwards. Save posts the whole form from form_,
// which keeps each change, so every block starts from the settings the blocks before it left. Sell
// makes a cash sale and hands back its id and the text printed meanwhile; Stored and Events then
// look that sale up in the database. The order of the blocks matters: the first opens the shift
// the sales run in, and the last looks for a sale made near the start. At the end the field names
// on the page are compared with those passed to Save.
constexpr char kMailKey[] = "clave-del-correo";

// Fields of the form that take effect only at the next start: none today. A field listed here
// must say so on the settings page.
const std::set<std::string> kNeedRestart = {};

// The check boxes of the form: posted as "on", left out when off.
const std::set<std::string> kCheckboxes = {"scale_enabled",         "scale_strip_plu_zeros",
                                           "printing_enabled",      "keyboard_numeric_enabled",
                                           "keyboard_text_enabled", "dte_enabled",
                                           "dte_dnf_enabled"};

// The names of the fields inside the settings form of the console's page.
std::set<std::string> FormFields(const std::string& page) {
  // Stays empty when the form or its closing tag is not found, which the test rejects before it
  // loops over the names. Being a set, it counts a name repeated in the form, as radio buttons do,
  // once.
  std::set<std::string> names;
  const size_t start = page.find("action=\"/admin/settings/update\"");
  const size_t end = page.find("</form>", start);
  if (start == std::string::npos || end == std::string::npos) return names;
  const std::string form = page.substr(start, end - start);
  // The first group is the bare name without its quotes; static, so the pattern is compiled once.
  static const std::regex kName("name=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(form.begin(), form.end(), kName);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// The values in form_ have to agree with the setup the till starts on, because the first Save
// posts all of them and not just its changes. The receipt printer, for example, is "Termica" both
// here and in the setup file; another name here would switch printers in a block that only meant
// to change the recipients.
class LiveSettings : public WorkingFolder {
 protected:
  // The whole form as it stands; a check box is on when its value is "on".
  std::map<std::string, std::string> form_ = {
      {"scale_enabled", ""},
      {"scale_prefix", "20"},
      {"scale_total_length", "13"},
      {"scale_plu_start", "2"},
      {"scale_plu_length", "5"},
      {"scale_weight_start", "7"},
      {"scale_weight_length", "5"},
      {"scale_weight_divisor", "1000"},
      {"scale_lookup_mode", "plu"},
      {"scale_strip_plu_zeros", ""},
      {"printing_enabled", "on"},
      {"printing_encoding", "utf-8"},
      {"receipt_printer", "Termica"},
      {"dnf_printer", ""},
      {"kitchen_printer", ""},
      {"cash_drawer_cmd", ""},
      {"paper_cut_cmd", ""},
      {"thank_you_message", ""},
      {"keyboard_numeric_enabled", ""},
      {"keyboard_text_enabled", ""},
      {"dte_enabled", ""},
      {"dte_dnf_enabled", ""},
      {"dte_tipo", "39"},
      {"dte_res_nro", "0"},
      {"dte_res_fecha", ""},
      {"dte_sii_office", ""},
      {"company_name", "Empresa Prueba"},
      {"company_tax_id", ""},
      {"company_address_line_1", ""},
      {"company_address_line_2", ""},
      {"company_giro", ""},
      {"branch_address", ""},
      {"notify_email_recipients", ""},
  };
  // Names passed to Save as changes. Fields that merely travel along with the rest of the form are
  // not added, so the final check is not met by posting alone.
  std::set<std::string> exercised_;
  // Whole Cookie values, "pos-session=" included, as Send takes them: admin_ for the console's
  // pages, till_ for the cashier's.
  std::string admin_, till_;
  // Empty until the test has started its fake servers and written the setup, since the till needs
  // their addresses at its start. Save can do without it, but Sell reads its output.
  std::optional<Process> pos_;

  // Posts the form with `changes` applied, as the page would; the save must succeed.
  void Save(const std::map<std::string, std::string>& changes) {
    // An ASSERT in here leaves only this function, so callers wrap Save in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    std::string body;
    for (const auto& [field, value] : changes) {
      // Without this check a misspelt name would be inserted into form_ by the next line and
      // posted as if it were a field.
      ASSERT_TRUE(form_.contains(field)) << field;
      form_[field] = value;
      exercised_.insert(field);
    }
    for (const auto& [field, value] : form_) {
      // Browsers leave an unticked box out of the post, and that absence is what turns a setting
      // off. An empty text field is still sent: scale_enabled at "" disappears, while dnf_printer
      // at "" goes out as "dnf_printer=".
      if (kCheckboxes.contains(field) && value != "on") continue;
      body += (body.empty() ? "" : "&") + field + "=" + FormEscape(value);
    }
    Answer saved = Send(port_, "POST", "/admin/settings/update", body, admin_);
    ASSERT_EQ(saved.status, 303) << saved.body;
    // The status is not enough, as the console's redirects can carry an error message too.
    ASSERT_EQ(RedirectMessage(saved), "Configuración guardada");
  }

  struct Sold {
    std::string id;
    std::string printed;  // what the printers received during the sale
  };
  // One juice paid in cash.
  Sold Sell() {
    // The standard-output backend prints into the till's own output, so whatever lies past this
    // mark belongs to this sale and not to earlier tickets.
    const size_t mark = pos_->Out().size();
    Answer added = Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", till_);
    // EXPECT and not ASSERT here, because a gtest ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_EQ(added.status, 200) << added.body;
    Answer paid = Send(port_, "POST", "/pos/pay",
                       "payment_method=cash&payment_reference=&payment_amount=20000", till_);
    EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
    Sold sold;
    // The sale just made is taken to be the one with the highest folio.
    const auto ids = Texts("pos-tx.db", "SELECT id FROM sales ORDER BY folio_number DESC LIMIT 1");
    if (!ids.empty()) sold.id = ids[0];
    sold.printed = pos_->Out().substr(mark);
    return sold;
  }
  std::string Stored(const Sold& s, const std::string& column) {
    // Values come back as text, hence comparisons such as "39" and "0"; a sale that is not found
    // gives "".
    auto v = Texts("pos-tx.db", "SELECT " + column + " FROM sales WHERE id = '" + s.id + "'");
    return v.empty() ? "" : v[0];
  }
  // The outbox events of `type` about the sale.
  int64_t Events(const std::string& type, const Sold& s) {
    return Count("pos-tx.db", "SELECT COUNT(*) FROM outbox_events WHERE event_type = '" + type +
                                  "' AND aggregate_id = '" + s.id + "'");
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(LiveSettings, EachSettingAppliesFromTheNextSaleWithoutARestart) {
  fakes::FakeDTEService boletas;
  ASSERT_TRUE(boletas.Start());
  fakes::FakeEmailService mail(kMailKey);
  ASSERT_TRUE(mail.Start());
  fakes::FakeHttpServer centre;
  // Acknowledges each push; the last block reads the bodies and headers of these requests.
  centre.Post("/sync", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"status":"ok"})", "application/json");
  });
  ASSERT_TRUE(centre.Start());
  fakes::FakeServiceLayer erp;
  ASSERT_TRUE(erp.Start());

  // The fragment starts with a comma because it continues a JSON object. It names the tax-document
  // service without enabling it and gives no mail recipients, so the blocks below can see those
  // settings begin to work.
  WriteSetup(R"(, "auth": {"root_user": "jefa", "root_password_hash": "Clave-Jefa-77",)"
             R"( "test_cashier_pin": "1234"},)"
             R"( "printing": {"enabled": true, "receipt_printer": "Termica"},)"
             R"( "dte": {"base_url": ")" +
             boletas.BaseURL() + R"("},)" + R"( "notify": {"api_key": ")" + kMailKey +
             R"(", "sender_email": "caja@tienda.cl"})");
  WriteCaf();
  // The ERP is known, its automatic posting off.
  WriteFile(dir_ / "sap.json", R"({"service_layer_v1_url": ")" + erp.V1URL() +
                                   R"(", "company_db": "SBO_TEST", "username": "manager",)"
                                   R"( "password": "secreto", "sales": {"series": [121]}})");
  // Set only around the start: the till takes them from its environment, and clearing them
  // afterwards keeps them from later tests in this process.
  ASSERT_EQ(setenv("POS_PRINT_BACKEND", "stdout", 1), 0);
  ASSERT_EQ(setenv("POS_EMAIL_API_BASE_URL", mail.BaseURL().c_str(), 1), 0);
  pos_.emplace(Process::Start(dir_));
  unsetenv("POS_PRINT_BACKEND");
  unsetenv("POS_EMAIL_API_BASE_URL");
  WaitReady(*pos_);
  // A fatal failure inside WaitReady returns only from that helper, so the test has to stop here
  // itself.
  if (HasFatalFailure()) return;

  Answer login = Send(port_, "POST", "/login", "username=jefa&password=Clave-Jefa-77");
  ASSERT_EQ(login.status, 302) << login.body;
  admin_ = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  login = Send(port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
  ASSERT_EQ(login.status, 302) << login.body;
  till_ = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");

  {
    SCOPED_TRACE("recipients: the shift's opening goes to the address saved");
    ASSERT_NO_FATAL_FAILURE(Save({{"notify_email_recipients", "nueva@tienda.cl"}}));
    // Counted before the opening, so that a mail already sent cannot satisfy the wait.
    const size_t before = mail.Sent().size();
    // The only shift the test opens; it is never closed, and the sales of the later blocks run in
    // it.
    Answer shift =
        Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", till_);
    ASSERT_EQ(shift.status, 200) << shift.body;
    ASSERT_TRUE(mail.WaitForSends(before + 1)) << pos_->Err();
    EXPECT_TRUE(Has(mail.Sent().back().body, "nueva@tienda.cl")) << mail.Sent().back().body;
  }
  {
    SCOPED_TRACE("the start's document type");
    // The baseline for the next block: type 39 carries tax, so a zero under type 41 can be put
    // down to the change.
    Sold s = Sell();
    EXPECT_EQ(Stored(s, "document_type"), "39");
    EXPECT_NE(Stored(s, "tax_total"), "0");
    EXPECT_TRUE(Has(s.printed, "[printer:Termica]\n")) << s.printed;
    EXPECT_TRUE(Has(s.printed, "BOLETA ELECTRONICA")) << s.printed;
  }
  // Declared outside the blocks because the last one searches the central server's requests for
  // this id.
  std::string exempt_sale;
  {
    SCOPED_TRACE("document type 41: stored, printed and without IVA");
    ASSERT_NO_FATAL_FAILURE(Save({{"dte_tipo", "41"}}));
    Sold s = Sell();
    exempt_sale = s.id;
    EXPECT_EQ(Stored(s, "document_type"), "41");
    EXPECT_EQ(Stored(s, "tax_total"), "0");
    EXPECT_TRUE(Has(s.printed, "BOLETA NO AFECTA ELECTRONICA")) << s.printed;
  }
  {
    SCOPED_TRACE("the receipt's header and texts");
    ASSERT_NO_FATAL_FAILURE(Save({{"company_name", "Heladeria Nueva"},
                                  {"company_tax_id", "76.543.210-K"},
                                  {"company_address_line_1", "Avenida Uno 100"},
                                  {"company_address_line_2", "Valparaiso"},
                                  {"branch_address", "Local 7 Mall"},
                                  {"dte_sii_office", "SII VINA DEL MAR"},
                                  {"thank_you_message", "Vuelva pronto amigo"}}));
    Sold s = Sell();
    for (const char* text : {"Heladeria Nueva", "76.543.210-K", "Avenida Uno 100", "Valparaiso",
                             "Local 7 Mall", "SII VINA DEL MAR", "Vuelva pronto amigo"}) {
      EXPECT_TRUE(Has(s.printed, text)) << text << "\n" << s.printed;
    }
  }
  {
    SCOPED_TRACE("printers and their commands");
    // The commands are typed as hexadecimal text and must reach the printer as raw bytes: "1D 56
    // 41 10" becomes the four bytes 0x1D 0x56 0x41 0x10.
    ASSERT_NO_FATAL_FAILURE(Save({{"receipt_printer", "Otra"},
                                  {"kitchen_printer", "Cocina"},
                                  {"paper_cut_cmd", "1D 56 41 10"},
                                  {"cash_drawer_cmd", "1B 70 01 32 64"},
                                  {"printing_encoding", "cp858"}}));
    Sold s = Sell();
    EXPECT_TRUE(Has(s.printed, "[printer:Otra]\n")) << s.printed;
    // ESC t 19 (0x13), the ESC/POS command that selects code page 858.
    EXPECT_TRUE(Has(s.printed, "\x1bt\x13")) << s.printed;
    EXPECT_TRUE(Has(s.printed, "[printer:Cocina]\n")) << s.printed;
    EXPECT_TRUE(Has(s.printed, "\x1d\x56\x41\x10")) << s.printed;
    EXPECT_TRUE(Has(s.printed, "\x1b\x70\x01\x32\x64")) << s.printed;
    // The former receipt printer must get nothing, not even a second copy.
    EXPECT_FALSE(Has(s.printed, "[printer:Termica]")) << s.printed;
  }
  {
    SCOPED_TRACE("printing switched off, then on");
    ASSERT_NO_FATAL_FAILURE(Save({{"printing_enabled", ""}}));
    // Compared with the empty string, so the till may write nothing at all to its output during
    // this sale.
    EXPECT_EQ(Sell().printed, "");
    ASSERT_NO_FATAL_FAILURE(Save({{"printing_enabled", "on"}}));
    // The printer is still "Otra", since form_ kept it while printing was off.
    EXPECT_TRUE(Has(Sell().printed, "[printer:Otra]"));
  }
  {
    SCOPED_TRACE("electronic boletas switched on: the service issues the next sale's");
    const size_t before = boletas.Emissions().size();
    ASSERT_NO_FATAL_FAILURE(Save({{"dte_enabled", "on"}}));
    Sold s = Sell();
    EXPECT_EQ(boletas.Emissions().size(), before + 1) << pos_->Err();
    // The paper is in cp858 by now: only the number is compared.
    EXPECT_TRUE(Has(s.printed, "Boleta N")) << s.printed;
    EXPECT_TRUE(Has(s.printed, " 1000")) << s.printed;
    // Exactly one event, tied to this sale by its id.
    EXPECT_EQ(Events("dte_emitted", s), 1);
  }
  {
    SCOPED_TRACE("non-fiscal documents: recorded, printed on their printer with the resolution");
    const size_t before = boletas.Emissions().size();
    // dte_enabled is still on from the block before, so this also shows that non-fiscal documents
    // take precedence: the count of emissions must not move.
    ASSERT_NO_FATAL_FAILURE(Save({{"dte_dnf_enabled", "on"},
                                  {"dnf_printer", "Fiscal"},
                                  {"dte_res_nro", "99"},
                                  {"dte_res_fecha", "2026-01-05"}}));
    Sold s = Sell();
    EXPECT_EQ(boletas.Emissions().size(), before);
    EXPECT_TRUE(Has(s.printed, "[printer:Fiscal]\n")) << s.printed;
    EXPECT_TRUE(Has(s.printed, "RES. EX. SII N")) << s.printed;
    EXPECT_TRUE(Has(s.printed, "99 DEL 2026-01-05")) << s.printed;
    EXPECT_EQ(Events("dnf_generated", s), 1);
    // Both switched off for the sales that follow, which must go back to the receipt printer
    // without any emission.
    ASSERT_NO_FATAL_FAILURE(Save({{"dte_dnf_enabled", ""}, {"dte_enabled", ""}}));
    EXPECT_TRUE(Has(Sell().printed, "[printer:Otra]\n"));
    EXPECT_EQ(boletas.Emissions().size(), before);
  }
  {
    SCOPED_TRACE("the line of business: kept and shown by the console (no document prints it)");
    ASSERT_NO_FATAL_FAILURE(Save({{"company_giro", "Venta de helados"}}));
    Answer page = Send(port_, "GET", "/admin?section=settings", "", admin_);
    EXPECT_TRUE(Has(page.body, "value=\"Venta de helados\""));
  }
  {
    SCOPED_TRACE("on-screen keyboards");
    EXPECT_FALSE(Has(Send(port_, "GET", "/pos", "", till_).body, "id=\"osk-numeric\""));
    ASSERT_NO_FATAL_FAILURE(
        Save({{"keyboard_numeric_enabled", "on"}, {"keyboard_text_enabled", "on"}}));
    std::string page = Send(port_, "GET", "/pos", "", till_).body;
    EXPECT_TRUE(Has(page, "id=\"osk-numeric\""));
    EXPECT_TRUE(Has(page, "id=\"osk-text\""));
    // Only one of the two goes off, to show that the switches do not depend on each other.
    ASSERT_NO_FATAL_FAILURE(Save({{"keyboard_numeric_enabled", ""}}));
    page = Send(port_, "GET", "/pos", "", till_).body;
    EXPECT_FALSE(Has(page, "id=\"osk-numeric\""));
    EXPECT_TRUE(Has(page, "id=\"osk-text\""));
  }
  {
    SCOPED_TRACE("scale labels: each layout reads its own labels only");
    // The second barcode, 290042, matters only to the last lookup of this block, by prefix and
    // PLU.
    Write("pos-mt.db",
          "UPDATE products SET barcode = '00042' WHERE id = 'prod-002';"
          "UPDATE products SET barcode = '290042' WHERE id = 'prod-011'");
    // Empties the cart after each scan, or the weighed products would be paid for in the next
    // block's sale.
    auto scan = [&](const std::string& code) {
      Answer a = Send(port_, "POST", "/pos/barcode", "code=" + code, till_);
      Send(port_, "POST", "/pos/cart/clear", "", till_);
      return a.body;
    };
    // Prefix 20, PLU 00042 at 2 looked up as it stands, 1500 at 7 over 1000: 1.5 kg of water.
    const std::string first = "2000042015000";
    EXPECT_FALSE(Has(scan(first), "Peso: 1.500 kg"));
    // The switch alone is enough, as the layout in form_ already fits this label: "20", "00042",
    // "01500" and a last digit that no field covers.
    ASSERT_NO_FATAL_FAILURE(Save({{"scale_enabled", "on"}}));
    std::string answer = scan(first);
    EXPECT_TRUE(Has(answer, "Agua Mineral") && Has(answer, "Peso: 1.500 kg")) << answer;
    // Prefix 29, 12 digits, PLU 0042 at 2 without its zeros ("42"), 750 at 6 over 100.
    Write("pos-mt.db", "UPDATE products SET barcode = '42' WHERE id = 'prod-002'");
    ASSERT_NO_FATAL_FAILURE(Save({{"scale_prefix", "29"},
                                  {"scale_total_length", "12"},
                                  {"scale_plu_start", "2"},
                                  {"scale_plu_length", "4"},
                                  {"scale_weight_start", "6"},
                                  {"scale_weight_length", "5"},
                                  {"scale_weight_divisor", "100"},
                                  {"scale_strip_plu_zeros", "on"}}));
    const std::string second = "290042007500";
    answer = scan(second);
    EXPECT_TRUE(Has(answer, "Agua Mineral") && Has(answer, "Peso: 7.500 kg")) << answer;
    // The first label has 13 digits and starts with 20, so it fits neither the new length of 12
    // nor the prefix 29.
    EXPECT_FALSE(Has(scan(first), "Peso:"));
    // Looked up as prefix and PLU, the same label is the code "290042".
    ASSERT_NO_FATAL_FAILURE(Save({{"scale_lookup_mode", "prefix"}}));
    // Stripping zeros is still on but must not touch this code: it is 290042, not 2942.
    answer = scan(second);
    EXPECT_TRUE(Has(answer, "Completo Italiano") && Has(answer, "Peso: 7.500 kg")) << answer;
  }
  {
    SCOPED_TRACE("the ERP's automatic posting, switched on and off in its own section");
    // Off is posted by leaving sales_enabled out, as with any check box.
    auto post = [&](const std::string& form) {
      Answer saved = Send(port_, "POST", "/admin/sap/sales-config", form, admin_);
      ASSERT_EQ(saved.status, 303) << saved.body;
    };
    Sell();
    EXPECT_TRUE(erp.Invoices().empty());
    ASSERT_NO_FATAL_FAILURE(post("sales_enabled=on&sales_series=121&sales_card_code=C1"));
    Sell();
    // Read as soon as the payment has answered, without waiting, so the invoice is expected to be
    // posted within the sale.
    EXPECT_EQ(erp.Invoices().size(), 1u) << pos_->Err();
    ASSERT_NO_FATAL_FAILURE(post("sales_series=121&sales_card_code=C1"));
    Sell();
    EXPECT_EQ(erp.Invoices().size(), 1u);
  }
  {
    SCOPED_TRACE("the push target: switched on in the console, the centre gets the sales");
    Answer saved = Send(port_, "POST", "/admin/sincro",
                        "sync_mode=cloud&cloud_endpoint=" + FormEscape(centre.BaseURL()) +
                            "&cloud_api_key=clave-central&auto_sync=on&cloud_sync_interval=1",
                        admin_);
    ASSERT_EQ(saved.status, 303) << saved.body;
    // The push runs on its own interval, so the centre's requests are polled every 100 ms for up
    // to 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string copy;
    while (copy.empty() && std::chrono::steady_clock::now() < deadline) {
      for (const auto& req : centre.RequestsTo("/sync")) {
        // The id and the event type must be in the same body. That sale was made before the target
        // was set, so sales already waiting have to be sent too.
        if (Has(req.body, exempt_sale) && Has(req.body, "sale_completed")) copy = req.body;
      }
      if (copy.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(copy.empty()) << pos_->Out();
    EXPECT_TRUE(Has(copy, "\"document_type\":41")) << copy;
    // The very first push must already carry the key saved with the target.
    EXPECT_EQ(centre.RequestsTo("/sync").front().Header("X-API-Key"), "clave-central");
  }

  // Every field of the page's form was exercised above, or is listed as needing a restart.
  const std::set<std::string> fields =
      FormFields(Send(port_, "GET", "/admin?section=settings", "", admin_).body);
  // With no names found, the loop below would pass without checking anything.
  EXPECT_FALSE(fields.empty());
  for (const std::string& field : fields) {
    EXPECT_TRUE(exercised_.contains(field) || kNeedRestart.contains(field))
        << "settings field without a live check: " << field;
  }

  ASSERT_EQ(pos_->Signal(SIGTERM), 0);
  // Has to end by itself with exit code 0 after SIGTERM, while the fake servers are still running.
  EXPECT_EQ(pos_->Wait(60s), std::optional<int>(0)) << pos_->Err();
}

}  // namespace
}  // namespace pos::process
