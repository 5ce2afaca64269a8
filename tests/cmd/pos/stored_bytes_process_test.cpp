// Bytes an earlier build or a hand edit left in the store, through the real executable: a
// product, its SKU and its category holding an escape sequence, an encoded surrogate, Latin-1
// bytes, DEL, a C1 control and U+FFFF are sold; the receipt, the kitchen order and the Z print
// no byte the printer would act on and stay within the paper at 32, 42 and 48 columns, and every
// workbook download stays well-formed XML with the rest of each text in its cell.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cmd/pos/pos_process.h"
#include "printing/job_decode.h"
#include "printing/paper_checks.h"
#include "support/xlsx_sheet.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

// As stored, and what prints and what a cell shows of it.
const std::string kName = "Sur\xed\xa0\x80 \x1b[2J Caf\xe9";
constexpr char kNameShown[] = "Sur [2J Caf";
const std::string kSku = "X\xe9Z";
constexpr char kSkuShown[] = "XZ";
const std::string kCategory =
    "Postres\x7f\xc2\x9b\xef\xbf\xbf fr\xed"
    "a";
constexpr char kCategoryShown[] = "Postres fra";

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Cookie(const Answer& login) {
  return "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
}

class StoredBytes : public WorkingFolder {
 protected:
  void StartPrinting(int64_t mm) {
    WriteSetup(R"(, "auth": {"root_user": "jefa", "root_password_hash": "Clave-Jefa-77",
                            "test_cashier_pin": "1234"},
  "printing": {"enabled": true, "receipt_printer": "Caja", "paper_width_mm": )" +
               std::to_string(mm) + "}");
    ASSERT_EQ(setenv("POS_PRINT_BACKEND", "stdout", 1), 0);
    process_.emplace(Process::Start(dir_));
    unsetenv("POS_PRINT_BACKEND");
    WaitReady(*process_);
  }
  void Stop() {
    ASSERT_EQ(process_->Signal(SIGTERM), 0);
    ASSERT_EQ(process_->Wait(30s), std::optional<int>(0)) << process_->Err();
    process_.reset();
  }
  // A cash sale of the stored product by the test cashier in a shift of its own, then the
  // shift's close: the receipt, the kitchen order and the Z go to standard output.
  void SellAndClose() {
    Answer login = Send(port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
    ASSERT_EQ(login.status, 302) << login.body;
    const std::string cashier = Cookie(login);
    Answer shift =
        Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier);
    ASSERT_EQ(shift.status, 200);
    ASSERT_EQ(shift.body.find("alert-error"), std::string::npos) << shift.body;
    Answer added = Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cashier);
    ASSERT_EQ(added.status, 200) << added.body;
    Answer paid = Send(port_, "POST", "/pos/pay",
                       "payment_method=cash&payment_amount=100000&payment_reference="
                       "&change_confirmed=1",
                       cashier);
    ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
    const std::string shift_id = Find(Send(port_, "GET", "/shift/close", "", cashier).body,
                                      "name=\"shift_id\" value=\"([^\"]+)\"");
    ASSERT_FALSE(shift_id.empty());
    Answer closed = Send(port_, "POST", "/shift/close",
                         "shift_id=" + shift_id + "&closing_cash=0&notes=Sin+novedad", cashier);
    ASSERT_EQ(closed.status, 200);
    ASSERT_EQ(closed.body.find("alert-error"), std::string::npos) << closed.body;
  }

  std::optional<Process> process_;
};

TEST_F(StoredBytes, PrintedPaperAndDownloadsHoldOnlyWhatTheirFormatTakes) {
  WriteCaf();
  for (int64_t mm : {58, 76, 80}) {
    const int columns = mm >= 80 ? 48 : (mm >= 72 ? 42 : 32);
    SCOPED_TRACE(std::to_string(columns) + " columns");
    StartPrinting(mm);
    if (HasFatalFailure()) return;
    if (mm == 58) {
      // What no form takes today, as an earlier build or a hand edit left it.
      Write("pos-mt.db", "UPDATE products SET name = CAST(X'" + Hex(kName) +
                             "' AS TEXT), sku = CAST(X'" + Hex(kSku) +
                             "' AS TEXT) WHERE id = 'prod-003';"
                             "UPDATE categories SET name = CAST(X'" +
                             Hex(kCategory) +
                             "' AS TEXT) WHERE id = (SELECT category_id FROM products WHERE id = "
                             "'prod-003')");
    }
    SellAndClose();
    if (HasFatalFailure()) return;
    // The sold line keeps the bytes: what follows reads them from the store.
    EXPECT_EQ(Texts("pos-tx.db", "SELECT DISTINCT hex(product_name) FROM sale_items"),
              std::vector<std::string>{Hex(kName)});

    int receipts = 0, orders = 0, reports = 0;
    for (const auto& [printer, job] : printing::paper::Jobs(process_->Out())) {
      const bool receipt = job.find("Nro Boleta:") != std::string::npos;
      const bool order = job.find("*** COMANDA ***") != std::string::npos;
      const bool report = job.find("TOP PRODUCTOS") != std::string::npos;
      if (!receipt && !order && !report) continue;  // the drawer's pulse, a command alone
      receipts += receipt;
      orders += order;
      reports += report;
      const printing::paper::DecodedJob paper = printing::paper::Decode(job);
      EXPECT_EQ(paper.stray, "") << paper.text;
      EXPECT_EQ(printing::paper::LinesPastTheEdge(printing::paper::Lines(paper.text), columns), "")
          << paper.text;
      EXPECT_NE(paper.text.find(kNameShown), std::string::npos) << paper.text;
    }
    EXPECT_EQ(receipts, 1);
    EXPECT_EQ(orders, 1);
    EXPECT_EQ(reports, 1);
    if (mm != 80) {
      Stop();
      if (HasFatalFailure()) return;
      continue;
    }

    // Every workbook the owner downloads opens as well-formed XML.
    Answer login = Send(port_, "POST", "/login", "username=jefa&password=Clave-Jefa-77");
    ASSERT_EQ(login.status, 302) << login.body;
    const std::string owner = Cookie(login);
    struct Download {
      std::string path;
      std::vector<const char*> shown;  // what some cell shows of the stored texts
    };
    const Download downloads[] = {
        {"/pos/sales/export?format=xlsx&scope=all", {kNameShown}},
        {"/pos/sales/export?format=excel", {}},
        {"/panel/productos/export?format=xlsx&group=product",
         {kNameShown, kSkuShown, kCategoryShown}},
        {"/panel/productos/export?format=xlsx&group=detail",
         {kNameShown, kSkuShown, kCategoryShown}},
        {"/panel/productos/export?format=xlsx&group=category", {kCategoryShown}},
        {"/panel/productos/export?format=xlsx&group=day", {}},
        {"/panel/productos/export?format=xlsx&group=sale", {}},
        {"/panel/barras/export?format=xlsx", {}},
    };
    for (const Download& d : downloads) {
      SCOPED_TRACE(d.path);
      Answer book = Send(port_, "GET", d.path, "", owner);
      ASSERT_EQ(book.status, 200) << book.body;
      EXPECT_EQ(pos::testing::XlsxXmlFaults(book.body), "");
      const auto cells = pos::testing::ReadWithSpreadsheetReader(book.body);
      ASSERT_FALSE(cells.empty()) << "the reader could not open it";
      for (const char* shown : d.shown) {
        bool found = false;
        for (const auto& [ref, cell] : cells)
          found = found || cell.value.find(shown) != std::string::npos;
        EXPECT_TRUE(found) << shown;
      }
    }
    Stop();
  }
}

}  // namespace
}  // namespace pos::process
