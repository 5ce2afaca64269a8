// The folio range through the real executable: a number stored in a sale never comes back, not
// even after a restore brings sales with higher numbers; a sale the disk could not take uses no
// number, a caf.json a power cut left empty or torn does not stop the till, and the forms keep
// only a document type and a range a till can use.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

class FolioProcessTest : public WorkingFolder {
 protected:
  void StartTill() {
    WriteSetup(R"(, "auth": {"test_cashier_pin": "1234", "root_user": "jefa",)"
               R"( "root_password_hash": "Clave-Jefa-77"})");
    process_.emplace(Process::Start(dir_));
    WaitReady(*process_);
  }
  std::string SignIn(const std::string& user, const std::string& password) {
    Answer login = Send(port_, "POST", "/login", "username=" + user + "&password=" + password);
    EXPECT_EQ(login.status, 302) << login.body;
    return "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  }
  std::string CashierWithShift() {
    std::string cookie = SignIn("Cajero+Prueba", "1234");
    Answer shift =
        Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cookie);
    EXPECT_EQ(shift.body.find("alert-error"), std::string::npos) << shift.body;
    return cookie;
  }
  Answer Pay(const std::string& cookie) {
    return Send(port_, "POST", "/pos/pay",
                "payment_method=cash&payment_amount=5000&payment_reference=", cookie);
  }
  // Adds one product and pays it in cash; the answer of the payment.
  Answer Sell(const std::string& cookie) {
    Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
    return Pay(cookie);
  }
  // A till on the demo range with three sales, folios 1 to 3; the cashier's session.
  void StartWithThreeSales(std::string& cashier) {
    WriteCaf();
    StartTill();
    ASSERT_FALSE(HasFatalFailure());
    cashier = CashierWithShift();
    for (int i = 0; i < 3; ++i)
      ASSERT_NE(Sell(cashier).body.find("alert-success"), std::string::npos);
  }
  std::vector<std::string> StoredFolios() {
    return Texts("pos-tx.db", "SELECT folio_number FROM sales ORDER BY folio_number");
  }
  std::string FolioActual() {
    return Find(ReadFile(dir_ / "caf.json"), "\"folio_actual\": (\\d+)");
  }

  std::optional<Process> process_;
};

TEST_F(FolioProcessTest, NoRangeMayHandOutAFolioAlreadyStoredInASale) {
  std::string cashier;
  ASSERT_NO_FATAL_FAILURE(StartWithThreeSales(cashier));
  ASSERT_EQ(StoredFolios(), (std::vector<std::string>{"1", "2", "3"}));

  const std::string admin = SignIn("jefa", "Clave-Jefa-77");
  // A range of its own above every sale, then back to numbers the sales hold.
  Answer far = Send(port_, "POST", "/admin/folios/update",
                    "folio_inicial=5000&folio_final=6000&folio_actual=4999", admin);
  EXPECT_EQ(far.status, 303) << far.body;
  const std::string caf = ReadFile(dir_ / "caf.json");
  Answer back = Send(port_, "POST", "/admin/folios/update",
                     "folio_inicial=3&folio_final=2000&folio_actual=2", admin);
  EXPECT_EQ(back.status, 200);
  EXPECT_NE(back.body.find("no se puede retroceder el folio actual"), std::string::npos)
      << back.body;
  EXPECT_EQ(ReadFile(dir_ / "caf.json"), caf);
  // After the stored sales the old numbers may go on.
  Answer after = Send(port_, "POST", "/admin/folios/update",
                      "folio_inicial=1&folio_final=100&folio_actual=3", admin);
  EXPECT_EQ(after.status, 303) << after.body;
  ASSERT_NE(Sell(cashier).body.find("alert-success"), std::string::npos);
  EXPECT_EQ(StoredFolios().back(), "4");
}

// The settings and the folio range hold only what a till can use: the document type 39 or 41
// (any other never reaches a centre), a range of the tax authority's numbers (1 to
// 10.000.000.000), the current folio inside it, a loading date that is a date. A refusal shows
// the form again with the reason and changes neither file; the console can always set a range
// that sells again.
TEST_F(FolioProcessTest, TheFormsKeepOnlyADocumentTypeAndARangeATillCanUse) {
  WriteCaf();
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234", "root_user": "jefa",)"
             R"( "root_password_hash": "Clave-Jefa-77"}, "dte": {"tipo_dte": 33})");
  process_.emplace(Process::Start(dir_));
  WaitReady(*process_);
  if (HasFatalFailure()) return;
  // The type in setup.json is no till's: the start says so and issues 39.
  EXPECT_NE((process_->Out() + process_->Err())
                .find("[config] dte.tipo_dte 33 no es 39 ni 41: se usa 39"),
            std::string::npos);
  const std::string admin = SignIn("jefa", "Clave-Jefa-77");
  EXPECT_NE(Send(port_, "GET", "/admin?section=settings", "", admin)
                .body.find("<option value=\"39\" selected>"),
            std::string::npos);

  const std::string kSettings =
      "scale_prefix=20&scale_total_length=13&scale_plu_start=2&scale_plu_length=5"
      "&scale_weight_start=7&scale_weight_length=5&scale_weight_divisor=1000"
      "&scale_lookup_mode=plu&dte_tipo=";
  const std::string kNotATillType =
      "Error: el tipo de documento debe ser 39 (Boleta Electrónica) o 41 (Boleta No Afecta "
      "Electrónica)";
  for (const auto& [type, reason] : std::vector<std::pair<std::string, std::string>>{
           {"33", kNotATillType},
           {"0", kNotATillType},
           // What does not read as a number is refused as typed, naming the field.
           {"-1", "Error: Número inválido: &quot;-1&quot; en «Tipo de documento»"},
           {"999999",
            "Error: Número inválido: &quot;999999&quot; en «Tipo de documento» (máximo 999)"}}) {
    SCOPED_TRACE(type);
    const std::string setup = ReadFile(dir_ / "setup.json");
    Answer refused = Send(port_, "POST", "/admin/settings/update", kSettings + type, admin);
    EXPECT_EQ(refused.status, 200);
    EXPECT_NE(refused.body.find(reason), std::string::npos) << refused.body;
    EXPECT_EQ(ReadFile(dir_ / "setup.json"), setup);
  }
  for (const char* type : {"41", "39"}) {
    SCOPED_TRACE(type);
    Answer saved = Send(port_, "POST", "/admin/settings/update", kSettings + type, admin);
    EXPECT_EQ(saved.status, 303) << saved.body;
    EXPECT_NE(ReadFile(dir_ / "setup.json").find(std::string("\"tipo_dte\": ") + type),
              std::string::npos);
  }

  struct Range {
    const char* form;
    const char* reason;
  };
  const std::vector<Range> refused = {
      {"folio_inicial=1&folio_final=99999999999999999999&folio_actual=0",
       "Número inválido: &quot;99999999999999999999&quot; en «Folio final» (máximo "
       "10000000000)"},
      {"folio_inicial=1&folio_final=10000000001&folio_actual=0",
       "Número inválido: &quot;10000000001&quot; en «Folio final» (máximo 10000000000)"},
      {"folio_inicial=99999999999999999999&folio_final=99999999999999999999&folio_actual=0",
       "Número inválido: &quot;99999999999999999999&quot; en «Folio inicial» (máximo "
       "10000000000)"},
      {"folio_inicial=1&folio_final=1e308&folio_actual=0",
       "Número inválido: &quot;1e308&quot; en «Folio final»"},
      {"folio_inicial=0&folio_final=100&folio_actual=0", "folio_inicial 0 debe ser 1 o más"},
      {"folio_inicial=1&folio_final=100&folio_actual=101",
       "folio_actual 101 está fuera del rango 1-100"},
      {"folio_inicial=50&folio_final=100&folio_actual=20",
       "folio_actual 20 está fuera del rango 50-100"},
      {"folio_inicial=1&folio_final=100&folio_actual=0&fecha_carga=2026-02-30",
       "fecha_carga &quot;2026-02-30&quot; no es una fecha válida (AAAA-MM-DD)"},
      {"folio_inicial=1&folio_final=100&folio_actual=0&fecha_carga=ayer",
       "fecha_carga &quot;ayer&quot; no es una fecha válida"},
  };
  const std::string caf = ReadFile(dir_ / "caf.json");
  for (const Range& r : refused) {
    SCOPED_TRACE(r.form);
    Answer a = Send(port_, "POST", "/admin/folios/update", r.form, admin);
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find(std::string("Error: ") + r.reason), std::string::npos) << a.body;
    EXPECT_EQ(ReadFile(dir_ / "caf.json"), caf);
  }
  // The tax authority's whole range is taken, and the console can move back from it to a range
  // that sells.
  Answer widest = Send(port_, "POST", "/admin/folios/update",
                       "folio_inicial=1&folio_final=10000000000&folio_actual=0"
                       "&fecha_carga=2028-02-29",
                       admin);
  EXPECT_EQ(widest.status, 303) << widest.body;
  EXPECT_NE(ReadFile(dir_ / "caf.json").find("\"folio_final\": 10000000000"), std::string::npos);
  Answer usual = Send(port_, "POST", "/admin/folios/update",
                      "folio_inicial=1&folio_final=500&folio_actual=0", admin);
  EXPECT_EQ(usual.status, 303) << usual.body;
  const std::string cashier = CashierWithShift();
  ASSERT_NE(Sell(cashier).body.find("alert-success"), std::string::npos);
  EXPECT_EQ(StoredFolios(), (std::vector<std::string>{"1"}));
}

TEST_F(FolioProcessTest, ARestoreWithHigherFoliosNeverBringsANumberBack) {
  std::string cashier;
  ASSERT_NO_FATAL_FAILURE(StartWithThreeSales(cashier));
  ASSERT_EQ(FolioActual(), "3");

  // A dump of the sales of another day: the open shift as it is here, sales at folios 4-8.
  const std::string shift =
      Texts("pos-tx.db",
            "SELECT json_object('id', id, 'terminal_id', terminal_id, 'cashier_id', cashier_id, "
            "'status', status, 'opened_at', opened_at) FROM shifts WHERE status = 'open'")
          .at(0);
  const std::string shift_id =
      Texts("pos-tx.db", "SELECT id FROM shifts WHERE status = 'open'").at(0);
  std::string sales, lines, payments;
  for (int folio = 4; folio <= 8; ++folio) {
    const std::string id = "restaurada-" + std::to_string(folio);
    const std::string comma = sales.empty() ? "" : ", ";
    sales += comma + R"({"id": ")" + id + R"(", "terminal_id": "t-1", "shift_id": ")" + shift_id +
             R"(", "cashier_id": "cashier-001", "folio_number": )" + std::to_string(folio) +
             R"(, "subtotal": 150000, "total": 150000, "status": "completed"})";
    lines += comma + R"({"id": "l-)" + id + R"(", "sale_id": ")" + id +
             R"(", "product_id": "prod-004", "product_name": "Café Espresso", "quantity": 1, )"
             R"("unit_price": 150000, "subtotal": 150000, "total": 150000})";
    payments += comma + R"({"id": "p-)" + id + R"(", "sale_id": ")" + id +
                R"(", "method": "cash", "amount": 150000})";
  }
  const std::string dump = R"({"meta": {"version": "1", "source": "queltpos"}, "tables": {)"
                           R"("shifts": [)" +
                           shift + R"(], "sales": [)" + sales + R"(], "sale_items": [)" + lines +
                           R"(], "payments": [)" + payments + "]}}";
  const std::string admin = SignIn("jefa", "Clave-Jefa-77");
  Answer restored = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}},
                                  "file", "ventas.json", dump, admin);
  ASSERT_EQ(restored.status, 303) << restored.body;
  ASSERT_EQ(RedirectMessage(restored), "Restauradas 16 filas desde JSON");
  EXPECT_EQ(FolioActual(), "8") << "caf.json follows the restored sales at once";

  for (int i = 0; i < 3; ++i)
    ASSERT_NE(Sell(cashier).body.find("alert-success"), std::string::npos);
  EXPECT_EQ(StoredFolios(), (std::vector<std::string>{"4", "5", "6", "7", "8", "9", "10", "11"}));
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(*) FROM (SELECT folio_number FROM sales GROUP BY folio_number "
                  "HAVING COUNT(*) > 1)"),
            0);
  EXPECT_EQ(FolioActual(), "11");
}

TEST_F(FolioProcessTest, ASaleTheDiskCannotTakeUsesNoFolioAndKeepsTheCart) {
  WriteCaf();
  // A file size limit stands in for a full disk: the database cannot grow. The signal it would
  // send is ignored so the write fails instead.
  ASSERT_NE(::signal(SIGXFSZ, SIG_IGN), SIG_ERR);
  StartTill();
  if (HasFatalFailure()) return;
  const std::string cashier = CashierWithShift();
  ASSERT_NE(Sell(cashier).body.find("alert-success"), std::string::npos);
  ASSERT_EQ(FolioActual(), "1");

  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=2", cashier);
  const std::string cart_before = Send(port_, "GET", "/pos/cart", "", cashier).body;
  struct rlimit small {
    4096, RLIM_INFINITY
  };
  ASSERT_EQ(::prlimit(process_->pid, RLIMIT_FSIZE, &small, nullptr), 0);
  Answer refused = Pay(cashier);
  Answer refused_again = Pay(cashier);
  struct rlimit room {
    RLIM_INFINITY, RLIM_INFINITY
  };
  ASSERT_EQ(::prlimit(process_->pid, RLIMIT_FSIZE, &room, nullptr), 0);

  for (const Answer* a : {&refused, &refused_again}) {
    EXPECT_NE(a->body.find("No se pudo guardar la venta"), std::string::npos) << a->body;
    EXPECT_NE(a->body.find("La venta no se registró."), std::string::npos) << a->body;
    EXPECT_EQ(a->body.find("alert-success"), std::string::npos);
    EXPECT_EQ(a->body.find("disk"), std::string::npos) << "no English text for the cashier";
  }
  EXPECT_EQ(StoredFolios(), (std::vector<std::string>{"1"}));
  EXPECT_EQ(FolioActual(), "1");
  EXPECT_EQ(Send(port_, "GET", "/pos/cart", "", cashier).body, cart_before) << "the cart stays";

  // With room again the same cart sells, with the next number, without a restart.
  Answer paid = Pay(cashier);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  EXPECT_EQ(StoredFolios(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Count("pos-tx.db", "SELECT SUM(quantity) FROM sale_items"), 3);
}

TEST_F(FolioProcessTest, AnEmptyOrTornCafJsonIsRebuiltAtStart) {
  WriteCaf();
  StartTill();
  if (HasFatalFailure()) return;
  std::string cashier = CashierWithShift();
  ASSERT_NE(Sell(cashier).body.find("alert-success"), std::string::npos);
  ASSERT_NE(Sell(cashier).body.find("alert-success"), std::string::npos);

  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"empty", ""},
      {"torn", "{\n  \"fecha_carga\": \"2026-01-01\",\n  \"folio_inicial\": 1,\n  \"folio_fi"},
  };
  size_t sold = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(process_->Signal(SIGTERM), 0);
    ASSERT_EQ(process_->Wait(30s), std::optional<int>(0)) << process_->Err();
    process_.reset();
    WriteFile(dir_ / "caf.json", c.content);
    process_.emplace(Process::Start(dir_));
    WaitReady(*process_);
    if (HasFatalFailure()) return;
    const std::string err = process_->Err() + process_->Out();
    EXPECT_NE(err.find("reconstruido desde"), std::string::npos) << err;
    EXPECT_NE(FolioActual(), "");
    cashier = SignIn("Cajero+Prueba", "1234");
    Answer paid = Sell(cashier);
    if (paid.body.find("alert-success") == std::string::npos) {
      // The shift may have been left open by the stop: open one when there is none.
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier);
      paid = Sell(cashier);
    }
    ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
    ++sold;
    auto folios = StoredFolios();
    ASSERT_EQ(folios.size(), sold);
    EXPECT_EQ(folios.back(), std::to_string(sold)) << "the stored sales set where to go on";
  }
}

// With both caf.json and its last good copy unusable the till does not start, says why in
// Spanish for each file and what to do, and writes neither file.
TEST_F(FolioProcessTest, AnUnreadableCafJsonWithoutAUsableCopyStopsTheStartAndIsKept) {
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
  const std::string torn = "{\n  \"fecha_carga\": \"2026-01-01\",\n  \"folio_ini";
  const std::string deep = std::string(100000, '[');
  struct Case {
    const char* name;
    std::string copy;  // the last good copy; none when empty
    std::string copy_reason;
  };
  const Case cases[] = {
      {"no copy", "", ""},
      {"a copy nested too deep", deep,
       " (y su copia caf.json.last-good: JSON anidado a más de 64 niveles)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "caf.json", torn);
    fs::remove(dir_ / "caf.json.last-good");
    if (!c.copy.empty()) WriteFile(dir_ / "caf.json.last-good", c.copy);
    Process till = Process::Start(dir_);
    auto code = till.Wait(90s);
    ASSERT_TRUE(code.has_value()) << till.Err();
    EXPECT_NE(*code, 0);
    const std::string said = till.Err() + till.Out();
    // The file, where and what, its copy only when there is one, and what to do.
    const std::string refusal =
        "Error: no se pudo iniciar: caf.json: línea 3, columna 13: falta la comilla de cierre" +
        c.copy_reason + ": corrija el archivo o cargue un nuevo rango\n";
    EXPECT_NE(said.find(refusal), std::string::npos) << refusal << "\n" << said;
    EXPECT_EQ(said.find("invalid JSON"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(dir_ / "caf.json"), torn);
    EXPECT_EQ(fs::exists(dir_ / "caf.json.last-good"), !c.copy.empty());
    if (!c.copy.empty()) {
      EXPECT_EQ(ReadFile(dir_ / "caf.json.last-good"), c.copy);
    }
    for (const auto& entry : fs::directory_iterator(dir_)) {
      EXPECT_EQ(entry.path().filename().string().find(".bad-"), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace pos::process
