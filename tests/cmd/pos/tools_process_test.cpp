// The database tools through the real executable: restores from an upload, a stored dump and
// an address, a dump download, the wipe and the example products, all as root; dumps the till
// could not have written refused whole; oversize uploads answered in the section, with a length
// or without; and every one of those routes refused to a cashier, whatever spelling of the
// path, an upload before its body is even read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <span>
#include <string>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_http_server.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

// A full dump holding one category and one product of that name and price (as JSON).
std::string DumpWith(const std::string& product, const std::string& price = "123400") {
  return R"({"meta": {"version": "1", "exported_at": "2026-03-01T10:00:00Z", "source": "queltpos"},
  "tables": {
    "categories": [{"id": "cat-r", "name": "Restaurada", "is_active": 1}],
    "products": [{"id": "p-r", "category_id": "cat-r", "sku": "R1", "name": ")" +
         product + R"(", "price": )" + price + R"(, "is_active": 1}]
  }})";
}

// A full dump of one product and one shift with these sales, lines and receipts (rows as JSON).
std::string DumpWithSales(const std::string& sales, const std::string& lines,
                          const std::string& receipts = "") {
  std::string out = DumpWith("Restaurado");
  out.erase(out.rfind("]"));
  return out + R"(],
    "shifts": [{"id": "turno-r", "terminal_id": "caja-1", "cashier_id": "cashier-001",
                "status": "closed"}],
    "sales": [)" +
         sales + R"(],
    "sale_items": [)" +
         lines + R"(],
    "sync_received": [)" +
         receipts + R"(]
  }})";
}

// A $1.000 sale of one till and folio, and a line of it.
std::string SaleRow(const std::string& id, const std::string& terminal, const std::string& folio) {
  return R"({"id": ")" + id + R"(", "terminal_id": ")" + terminal +
         R"(", "shift_id": "turno-r", "cashier_id": "cashier-001", "folio_number": )" + folio +
         R"(, "subtotal": 100000, "total": 100000, "status": "completed"})";
}
std::string LineRow(const std::string& id, const std::string& sale, const std::string& units,
                    const std::string& price = "100000", const std::string& total = "100000") {
  return R"({"id": ")" + id + R"(", "sale_id": ")" + sale +
         R"(", "product_id": "p-r", "product_name": "Restaurado", "quantity": )" + units +
         R"(, "unit_price": )" + price + R"(, "subtotal": )" + total + R"(, "total": )" + total +
         "}";
}
// The centre's receipt of a sale under a document type.
std::string ReceiptRow(const std::string& sale, const std::string& terminal, int type) {
  return R"({"event_id": "ev-)" + sale + R"(", "sale_id": ")" + sale +
         R"(", "event_type": "sale_completed", "terminal_id": ")" + terminal +
         R"(", "document_type": )" + std::to_string(type) + "}";
}

std::string Location(const Answer& a) {
  return Find(a.head, "\r\nLocation: ([^\r\n]*)");
}

// The message a console redirect carries, decoded.
std::string Message(const Answer& a) {
  return RedirectMessage(a);
}

class ToolsProcess : public ConsoleFolder {
 protected:
  int64_t Products(const std::string& name) {
    return Count("pos-mt.db", "SELECT COUNT(*) FROM products WHERE name = '" + name + "'");
  }
};

TEST_F(ToolsProcess, RootRestoresDownloadsWipesAndSeeds) {
  fakes::FakeHttpServer peer;
  peer.Get("/respaldo.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(DumpWith("Desde URL"), "application/json");
  });
  peer.Get("/falta.json",
           [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  ASSERT_TRUE(peer.Start());

  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);

  Answer page = Send(port_, "GET", "/admin?section=tools", "", root);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Restaurar / poblar desde JSON"), std::string::npos);
  EXPECT_NE(page.body.find("No hay respaldos JSON en la carpeta bk/"), std::string::npos);
  EXPECT_NE(page.body.find("/admin/system/restart"), std::string::npos);

  // Upload, ahead of a stored name given alongside.
  std::filesystem::create_directories(dir_ / "data" / "bk");
  WriteFile(dir_ / "data" / "bk" / "guardado.json", DumpWith("Desde carpeta"));
  Answer upload = SendMultipart(port_, "/admin/tools/db-import",
                                {{"confirm", " RESTAURAR "}, {"dump_file", "guardado.json"}},
                                "file", "subido.json", DumpWith("Desde archivo"), root);
  ASSERT_EQ(upload.status, 303) << upload.body;
  EXPECT_EQ(Message(upload), "Restauradas 2 filas desde JSON");
  EXPECT_EQ(Products("Desde archivo"), 1);
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), 1);

  // An empty file field falls through to the stored dump.
  Answer stored = SendMultipart(port_, "/admin/tools/db-import",
                                {{"confirm", "RESTAURAR"}, {"dump_file", "guardado.json"}}, "file",
                                "", "", root);
  ASSERT_EQ(stored.status, 303);
  EXPECT_EQ(Message(stored), "Restauradas 2 filas desde JSON");
  EXPECT_EQ(Products("Desde carpeta"), 1);

  Answer by_url = Send(port_, "POST", "/admin/tools/db-import",
                       "confirm=RESTAURAR&url=" + peer.BaseURL() + "/respaldo.json", root);
  EXPECT_EQ(Message(by_url), "Restauradas 2 filas desde JSON");
  EXPECT_EQ(Products("Desde URL"), 1);
  EXPECT_FALSE(peer.RequestsTo("/respaldo.json").at(0).HasHeader("Cookie"));

  // Refusals leave the data as it is.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"confirm=restaurar&dump_file=guardado.json",
       "Error: confirmacion invalida (escriba RESTAURAR)"},
      {"confirm=RESTAURAR", "Error: debe seleccionar respaldo, indicar URL o adjuntar archivo"},
      {"confirm=RESTAURAR&dump_file=../setup.json", "Error: nombre de respaldo JSON inválido"},
      {"confirm=RESTAURAR&dump_file=notas.txt", "Error: el respaldo seleccionado no es JSON"},
      // The server path source is not offered.
      {"confirm=RESTAURAR&path=/etc/passwd",
       "Error: debe seleccionar respaldo, indicar URL o adjuntar archivo"},
      {"confirm=RESTAURAR&url=ftp://127.0.0.1/x.json",
       "Error: la URL debe comenzar con http:// o https://"},
      {"confirm=RESTAURAR&url=" + peer.BaseURL() + "/falta.json",
       "Error: descargando respaldo JSON: estado 404 Not Found"},
  };
  for (const auto& [form, want] : refused) {
    Answer a = Send(port_, "POST", "/admin/tools/db-import", form, root);
    EXPECT_EQ(a.status, 303) << form;
    EXPECT_EQ(Message(a), want) << form;
  }
  // A database copy sent as the dump is named for what it is, and where it is restored.
  Answer database = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}},
                                  "file", "pos-mt-pre-wipe-20260301-101500.sqlite3",
                                  ReadFile(dir_ / "data" / "pos-mt.db"), root);
  EXPECT_EQ(database.status, 303);
  EXPECT_EQ(Message(database),
            "Error: el archivo es una copia de la base de datos, no un respaldo JSON. Las copias "
            "de la carpeta de respaldos (bk/) se restauran en «Restaurar una copia de seguridad», "
            "en esta misma página");
  // The sync section's catalogue import refuses it the same way, importing nothing.
  const int64_t products_before = Count("pos-mt.db", "SELECT COUNT(*) FROM products");
  Answer pulled = SendMultipart(port_, "/admin/pull/catalog-import", {{"confirm", "PULL"}}, "file",
                                "pos-mt-pre-wipe-20260301-101500.sqlite3",
                                ReadFile(dir_ / "data" / "pos-mt.db"), root);
  EXPECT_EQ(pulled.status, 303);
  EXPECT_EQ(Message(pulled),
            "Error: el archivo es una copia de la base de datos, no un catálogo JSON. Las copias "
            "de la carpeta de respaldos (bk/) se restauran en Herramientas, «Restaurar una copia "
            "de seguridad»");
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), products_before);
  EXPECT_EQ(Products("Desde URL"), 1);
  // Each restore left copies of both databases behind.
  size_t copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "data" / "bk")) {
    if (e.path().extension() != ".json") ++copies;
  }
  EXPECT_EQ(copies, 6u);

  Answer listed = Send(port_, "GET", "/admin?section=tools", "", root);
  EXPECT_NE(listed.body.find("http://127.0.0.1/admin/tools/db-dumps/guardado.json"),
            std::string::npos);
  Answer download = Send(port_, "GET", "/admin/tools/db-dumps/guardado.json", "", root);
  ASSERT_EQ(download.status, 200);
  EXPECT_EQ(download.body, DumpWith("Desde carpeta"));
  EXPECT_NE(download.head.find("Content-Disposition: attachment; filename=\"guardado.json\""),
            std::string::npos);
  EXPECT_EQ(Send(port_, "GET", "/admin/tools/db-dumps/nada.json", "", root).status, 404);
  EXPECT_EQ(Send(port_, "POST", "/admin/tools/db-dumps/guardado.json", "", root).status, 405);
  EXPECT_EQ(Send(port_, "GET", "/admin/tools/db-wipe", "", root).status, 405);

  Answer bad_wipe = Send(port_, "POST", "/admin/tools/db-wipe", "confirm=borrar", root);
  EXPECT_EQ(Message(bad_wipe), "Error: confirmacion invalida (escriba BORRAR)");
  EXPECT_EQ(Products("Desde URL"), 1);
  Answer wipe = Send(port_, "POST", "/admin/tools/db-wipe", "confirm=BORRAR", root);
  EXPECT_TRUE(Message(wipe).starts_with("Base de datos limpiada. Respaldos previos: "))
      << Location(wipe);
  EXPECT_EQ(Products("Desde URL"), 0);

  Answer seed = Send(port_, "POST", "/admin/tools/seed-example", "kind=composite", root);
  EXPECT_EQ(seed.status, 303);
  EXPECT_TRUE(Location(seed).starts_with("/ayuda?msg=")) << Location(seed);
  EXPECT_TRUE(Location(seed).ends_with("#producto-compuesto")) << Location(seed);
  Answer odd =
      Send(port_, "POST", "/admin/tools/seed-example", "kind=x%0d%0aSet-Cookie:+a=b", root);
  EXPECT_EQ(Location(odd).find('#'), std::string::npos) << Location(odd);
  EXPECT_EQ(odd.head.find("\r\nSet-Cookie: a=b"), std::string::npos);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

TEST_F(ToolsProcess, ARestoreTheTillCouldNotHaveWrittenChangesNothing) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);
  const int64_t products = Count("pos-mt.db", "SELECT COUNT(*) FROM products");
  const std::string kRow = "Error: restaurando products: fila 1, columna price: ";
  const std::string kCategory = R"({"id": "cat-r", "name": "Restaurada"})";
  struct Case {
    const char* name;
    std::string dump;
    std::string message;
  };
  const Case cases[] = {
      {"bytes after the dump", DumpWith("Cola") + "\n}x",
       "Error: parseando JSON: hay datos después del documento"},
      {"a second document", DumpWith("Doble") + "\n" + DumpWith("Otra"),
       "Error: parseando JSON: hay datos después del documento"},
      {"a negative price", DumpWith("Negativo", "-50000"), kRow + "el monto no puede ser negativo"},
      {"a price of 2^70", DumpWith("Enorme", "1180591620717411303424"),
       kRow + "el monto está fuera de rango (máximo $1.000.000.000)"},
      {"a price as text", DumpWith("Texto", R"("abc")"), kRow + "el monto no es un número entero"},
      {"a price with cents of a peso", DumpWith("Fraccion", "1234.5"),
       kRow + "el monto no es un número entero"},
      // A broken file is named in Spanish: where it breaks (line and column, or the member,
      // table, row and column) and what was expected.
      {"cut short", R"({"tables": {"categories": [{"id": "x")",
       "Error: parseando JSON: línea 1, columna 38: el documento termina antes de tiempo (se "
       "esperaba «,» o «}»)"},
      {"a comma missing on the third line",
       "{\"tables\": {\"categories\": [\n" + kCategory + "\n" + kCategory + "]}}",
       "Error: parseando JSON: línea 3, columna 1: se esperaba «,» o «]», no «{»"},
      {"a list for a document", "[" + DumpWith("Lista") + "]",
       "Error: parseando JSON: se esperaba un objeto, no una lista"},
      {"rows in an object", R"({"tables": {"categories": )" + kCategory + "}}",
       "Error: parseando JSON: se esperaba una lista en «tables.categories», no un objeto"},
      {"a row that is a number", R"({"tables": {"categories": [)" + kCategory + ", 7]}}",
       "Error: parseando JSON: se esperaba un objeto en «tables.categories[1]», no un número"},
      {"a version as a number", R"({"meta": {"version": 1}, "tables": {"categories": []}})",
       "Error: parseando JSON: se esperaba un texto en «meta.version», no un número"},
      {"a list in a cell",
       R"({"tables": {"categories": [)" + kCategory + R"(, {"id": "cat-s", "name": ["Lista"]}]}})",
       "Error: restaurando categories: fila 2, columna name: una lista u objeto no se puede "
       "guardar en una columna"},
      {"a row without its name", R"({"tables": {"categories": [{"id": "cat-s"}]}})",
       "Error: restaurando categories: fila 1: falta el valor obligatorio de la columna name"},
  };
  const std::string kSales = "Error: restaurando sales: fila ";
  const std::string kLines = "Error: restaurando sale_items: fila 1, columna quantity: ";
  const std::string one_line = LineRow("l-1", "v-1", "1");
  const Case sales[] = {
      {"one folio twice",
       DumpWithSales(SaleRow("v-1", "caja-1", "7") + "," + SaleRow("v-2", "caja-2", "7") + "," +
                         SaleRow("v-3", "caja-1", "7"),
                     one_line),
       kSales + "3, columna folio_number: el folio 7 de la caja caja-1 ya está en la fila 1"},
      {"one folio twice under one document type",
       DumpWithSales(SaleRow("v-1", "caja-1", "7") + "," + SaleRow("v-2", "caja-1", "7"), one_line,
                     ReceiptRow("v-1", "caja-1", 39) + "," + ReceiptRow("v-2", "caja-1", 39)),
       kSales + "2, columna folio_number: el folio 7 de la caja caja-1 ya está en la fila 1"},
      {"a folio of -7", DumpWithSales(SaleRow("v-1", "caja-1", "-7"), one_line),
       kSales + "1, columna folio_number: folio -7 inválido (los folios empiezan en 1)"},
      {"a folio of 0", DumpWithSales(SaleRow("v-1", "caja-1", "0"), one_line),
       kSales + "1, columna folio_number: folio 0 inválido (los folios empiezan en 1)"},
      {"a sale without a folio",
       DumpWithSales(SaleRow("v-1", "caja-1", "1") + R"(, {"id": "v-2"})", one_line),
       kSales + "2, columna folio_number: falta el folio"},
      {"a folio with a fraction", DumpWithSales(SaleRow("v-1", "caja-1", "1.5"), one_line),
       kSales + "1, columna folio_number: el folio no es un número entero"},
      {"a line of -3 units",
       DumpWithSales(SaleRow("v-1", "caja-1", "1"), LineRow("l-1", "v-1", "-3")),
       kLines + "la línea \"Restaurado\" lleva -3 unidades (de 1 a 100.000 por línea)"},
      {"10^9 units for $800",
       DumpWithSales(SaleRow("v-1", "caja-1", "1"),
                     LineRow("l-1", "v-1", "1000000000", "0", "80000")),
       kLines + "la línea \"Restaurado\" lleva 1.000.000.000 unidades (de 1 a 100.000 por línea)"},
      {"units as text",
       DumpWithSales(SaleRow("v-1", "caja-1", "1"), LineRow("l-1", "v-1", R"("x")")),
       kLines + "la cantidad no es un número entero"},
  };
  const int64_t sales_before = Count("pos-tx.db", "SELECT COUNT(*) FROM sales");
  for (const auto& group : {std::span<const Case>(cases), std::span<const Case>(sales)}) {
    for (const Case& c : group) {
      SCOPED_TRACE(c.name);
      Answer a = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file",
                               "respaldo.json", c.dump, root);
      ASSERT_EQ(a.status, 303) << a.body;
      EXPECT_EQ(Message(a), c.message);
      EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), products);
      EXPECT_EQ(
          Count("pos-mt.db", "SELECT COUNT(*) FROM categories WHERE id IN ('cat-r', 'cat-s', 'x')"),
          0);
      EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), sales_before);
    }
  }
  // A centre's sales: one folio in two tills, and in one till under two document types.
  Answer centre = SendMultipart(
      port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file", "centro.json",
      DumpWithSales(SaleRow("v-1", "caja-1", "7") + "," + SaleRow("v-2", "caja-2", "7") + "," +
                        SaleRow("v-3", "caja-1", "7") + "," + SaleRow("v-4", "caja-1", "8"),
                    one_line + "," + LineRow("l-2", "v-4", "100000", "1", "100000"),
                    ReceiptRow("v-1", "caja-1", 39) + "," + ReceiptRow("v-2", "caja-2", 39) + "," +
                        ReceiptRow("v-3", "caja-1", 41) + "," + ReceiptRow("v-4", "caja-1", 39)),
      root);
  EXPECT_EQ(Message(centre), "Restauradas 13 filas desde JSON");
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales WHERE folio_number = 7"), 3);
  // White space after the document is no reason to refuse it.
  Answer fine = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file",
                              "respaldo.json", DumpWith("Bueno") + "\n\r\n\t ", root);
  EXPECT_EQ(Message(fine), "Restauradas 2 filas desde JSON");
  EXPECT_EQ(Products("Bueno"), 1);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

// The head of an upload alone, without its body: the answer must come before the body does.
Answer HeadOnly(int port, const std::string& path, const std::string& cookie) {
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
  req += "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 60000000\r\n\r\n";
  Answer out;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return out;
  }
  (void)!write(fd, req.data(), req.size());
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n > 12) {
    out.head = std::string(buf, static_cast<size_t>(n));
    out.status = std::atoi(out.head.substr(9, 3).c_str());
  }
  return out;
}

TEST_F(ToolsProcess, AnOversizeUploadIsAnsweredInItsSection) {
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"},)"
             R"( "local": {"seed_demo_data": true, "max_restore_mb": 1})");
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);
  const int64_t products = Count("pos-mt.db", "SELECT COUNT(*) FROM products");
  const std::string big(2u << 20, ' ');

  Answer restore = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}},
                                 "file", "grande.json", DumpWith("Grande") + big, root);
  ASSERT_EQ(restore.status, 303) << restore.head << restore.body;
  EXPECT_EQ(Message(restore), "Error: el archivo supera el máximo de 1 MiB (local.max_restore_mb)");
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), products);
  // Without a length the size is only known as the body comes: however far past the limit it
  // goes, the answer is the same.
  for (size_t size : {size_t{2} << 20, size_t{5} << 20}) {
    Answer chunked = SendMultipart(
        port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file", "grande.json",
        DumpWith("Grande") + std::string(size, ' '), root, Framing::kChunked);
    ASSERT_EQ(chunked.status, 303) << size << ": " << chunked.head << chunked.body;
    EXPECT_EQ(Message(chunked),
              "Error: el archivo supera el máximo de 1 MiB (local.max_restore_mb)");
  }
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), products);

  Answer pull = SendMultipart(port_, "/admin/pull/catalog-import", {{"confirm", "PULL"}}, "file",
                              "grande.json", DumpWith("Grande") + big, root);
  ASSERT_EQ(pull.status, 303) << pull.head;
  EXPECT_TRUE(Location(pull).starts_with("/admin?section=sync")) << pull.head;
  EXPECT_EQ(Message(pull), "Error: el archivo supera el máximo de 1 MiB (local.max_restore_mb)");

  Answer promotions = SendMultipart(port_, "/admin/promotions/import", {}, "import_file",
                                    "promos.json", "[" + std::string(3u << 20, ' ') + "]", root);
  ASSERT_EQ(promotions.status, 303) << promotions.head;
  EXPECT_EQ(Message(promotions),
            "Error: JSON inválido. Usá el archivo exportado con 'Exportar JSON' de esta misma "
            "sección.");

  // Within the limit the same form restores.
  Answer fits = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file",
                              "chico.json", DumpWith("Chico"), root);
  ASSERT_EQ(fits.status, 303);
  EXPECT_EQ(Message(fits), "Restauradas 2 filas desde JSON");
  EXPECT_EQ(Products("Chico"), 1);
}

TEST_F(ToolsProcess, EveryToolIsRootOnlyWhateverTheSpelling) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string cashier = Login("Cajero+Prueba", "1234");
  const int64_t products = Count("pos-mt.db", "SELECT COUNT(*) FROM products");
  ASSERT_GT(products, 0);

  const std::vector<std::string> paths = {
      "/admin/tools/db-wipe",  "/admin/tools/db-import",    "/admin/tools/db-dumps/x.json",
      "/admin//tools/db-wipe", "/admin/./tools/db-wipe",    "/admin/tools/../tools/db-import",
      "/admin/tools/db-wipe/", "/admin/tools/%64b-wipe",    "/admin/tools%2Fdb-wipe",
      "/ADMIN/tools/db-wipe",  "/admin/tools/seed-example",
  };
  for (const std::string& path : paths) {
    for (const std::string& cookie : {cashier, std::string()}) {
      Answer a =
          Send(port_, "POST", path, "confirm=BORRAR&kind=simple&url=http://127.0.0.1:9/", cookie);
      // Refused (401/403), sent to the login page (302), to the clean spelling (301), or not a
      // route at all (404): never run.
      EXPECT_TRUE(a.status == 301 || a.status == 302 || a.status == 403 || a.status == 404)
          << path << " -> " << a.status;
      EXPECT_EQ(Location(a).find("section=tools"), std::string::npos) << path;
    }
  }
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), products);

  // An upload the session may not send is refused on its head.
  EXPECT_EQ(HeadOnly(port_, "/admin/tools/db-import", cashier).status, 403);
  EXPECT_EQ(HeadOnly(port_, "/admin/tools/db-import", "").status, 302);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
  ExpectDatabasesClosed();
}

}  // namespace
}  // namespace pos::process
