#include "sync/sync_receiver.h"

#include <fmt/core.h>

#include <optional>

#include "base/id.h"
#include "base/json.h"
#include "base/text.h"
#include "core/checkout/till_writes.h"
#include "domain/cart_discount.h"
#include "domain/json.h"
#include "domain/receipt_amounts.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "sync/sale_checks.h"
#include "sync/sale_texts.h"

namespace pos::sync {

namespace {

constexpr char kSaleCompleted[] = "sale_completed";

// The envelope's identity wins over the sale's own where the envelope carries one; the terminal
// is the same in both (CheckReceivedSale).
void Overlay(domain::Sale& sale, const domain::SyncEnvelope& env) {
  auto take = [](std::string& field, const std::string& from) {
    if (!from.empty()) field = from;
  };
  take(sale.company_id, env.company_id);
  take(sale.branch_id, env.branch_id);
  take(sale.branch_name, env.branch_name);
  take(sale.terminal_name, env.terminal_name);
  take(sale.local_code, env.local_code);
}

// A storage failure: one that breaks a constraint never passes, and the till reads it in
// Spanish (the database's words stay with the log, as the cause); any other (busy, locked,
// full, I/O, a failed commit) may, and the till is to come back.
std::unexpected<Error> Storage(std::string_view context, const Error& cause) {
  if (db::IsConstraintViolation(cause)) {
    return Fail(
        Error(fmt::format("venta rechazada: {}: la base de datos del servidor central no la acepta",
                          context),
              cause));
  }
  return Fail(Error(Error::Wrap(context, cause).Message(), ErrTryLater()));
}

// An event already received here: the till it came from (its receipt's terminal, or its sale's
// for a receipt that names none) and the sale it brought.
struct Received {
  std::string terminal_id;
  std::string sale_id;
};

// Nothing when the event is new here.
Result<std::optional<Received>> ReceivedFrom(db::Conn& c, const std::string& event_id) {
  auto got = c.QueryOne(
      "SELECT CASE WHEN r.terminal_id <> '' THEN r.terminal_id ELSE IFNULL(s.terminal_id, '') END, "
      "r.sale_id FROM sync_received r LEFT JOIN sales s ON s.id = r.sale_id WHERE r.event_id = ?",
      [](db::Row& row) {
        return Received{row.Text(0), row.Text(1)};
      },
      event_id);
  if (!got && got.error().Is(db::ErrNoRows())) return std::nullopt;
  if (!got) return std::unexpected(got.error());
  return std::optional<Received>(std::move(*got));
}

// An event received before: a duplicate when the same till sends the same sale again. Another
// sale under it, from another till or from the same one, is refused, so that it is never taken as
// delivered while it was never stored.
Result<ReceiveResult> Resent(const Received& before, const domain::SyncEnvelope& env,
                             const std::string& sale_id) {
  if (before.terminal_id != env.terminal_id) {
    return Fail(Error(fmt::format("evento repetido: el evento {} ya lo envió otra caja",
                                  text::Quote(env.event_id)),
                      ErrEventTaken()));
  }
  if (before.sale_id != sale_id) {
    return Fail(Error(
        fmt::format("evento repetido: el evento {} ya trajo la venta {}, no la {}",
                    text::Quote(env.event_id), text::Quote(before.sale_id), text::Quote(sale_id)),
        ErrEventTaken()));
  }
  return ReceiveResult{"", true};
}

Result<bool> Exists(db::Conn& c, std::string_view sql, const std::string& id) {
  auto n = c.QueryInt(sql, id);
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

Status InsertReceipt(db::Conn& c, const std::string& sale_id, const domain::SyncEnvelope& env,
                     const Time& received_at) {
  return c.Exec(
      "INSERT INTO sync_received (event_id, sale_id, event_type, branch_id, terminal_id, "
      "received_at, document_type) VALUES (?, ?, ?, ?, ?, ?, ?)",
      env.event_id, sale_id, env.event_type, env.branch_id, env.terminal_id, received_at,
      env.document_type);
}

// The sale under another id that already holds this till's folio of this document type, or
// empty. A receipt written before the type was recorded (0) holds its folio under every type.
Result<std::string> FolioHolder(db::Conn& c, const domain::Sale& sale, int64_t document_type) {
  auto holder = c.QueryText(
      "SELECT s.id FROM sales s JOIN sync_received r ON r.sale_id = s.id WHERE s.folio_number = ? "
      "AND s.terminal_id = ? AND r.document_type IN (?, 0) AND s.id <> ? LIMIT 1",
      sale.folio_number, sale.terminal_id, document_type, sale.id);
  if (!holder && holder.error().Is(db::ErrNoRows())) return std::string();
  return holder;
}

// The first line, add-on or payment of the sale whose id another sale's row already holds:
// the refusal, or empty. The sale itself is new here, so any such row is another sale's.
Result<std::string> ForeignRowId(db::Conn& c, const domain::Sale& sale) {
  using checkout::SalePart;
  auto taken = [&](std::string_view sql, const std::string& id,
                   const checkout::SalePlace& place) -> Result<std::string> {
    auto n = Exists(c, sql, id);
    if (!n) return std::unexpected(n.error());
    if (!*n) return std::string();
    return fmt::format("venta rechazada en «{}»: el id {} ya pertenece a otra venta",
                       EnvelopeField(place), text::Quote(id));
  };
  for (size_t i = 0; i < sale.items.size(); ++i) {
    const domain::SaleItem& line = sale.items[i];
    auto got = taken("SELECT COUNT(*) FROM sale_items WHERE id = ?", line.id,
                     {SalePart::kLine, i, 0, "id"});
    if (!got || !got->empty()) return got;
    for (size_t j = 0; j < line.addons.size(); ++j) {
      got = taken("SELECT COUNT(*) FROM sale_item_addons WHERE id = ?", line.addons[j].id,
                  {SalePart::kAddon, i, j, "id"});
      if (!got || !got->empty()) return got;
    }
  }
  for (size_t i = 0; i < sale.payments.size(); ++i) {
    auto got = taken("SELECT COUNT(*) FROM payments WHERE id = ?", sale.payments[i].id,
                     {SalePart::kPayment, i, 0, "id"});
    if (!got || !got->empty()) return got;
  }
  return std::string();
}

// The till's shift as the sale names it: a closed shift of the sale's terminal and cashier,
// written the first time a sale names it. Empty when it is in place; the refusal otherwise.
Result<std::string> PlaceShift(db::Conn& c, const domain::Sale& sale) {
  if (sale.shift_id.empty()) return std::string("venta rechazada: shift_id vacío");
  auto owner = c.QueryText("SELECT terminal_id FROM shifts WHERE id = ?", sale.shift_id);
  if (owner) {
    if (*owner == sale.terminal_id) return std::string();
    return fmt::format("venta rechazada: el turno {} es de otra caja", text::Quote(sale.shift_id));
  }
  if (!owner.error().Is(db::ErrNoRows())) return std::unexpected(owner.error());
  auto st = c.Exec(
      "INSERT INTO shifts (id, terminal_id, cashier_id, status, opened_at, closed_at, notes) "
      "VALUES (?, ?, ?, 'closed', ?, ?, ?)",
      sale.shift_id, sale.terminal_id, sale.cashier_id, sale.created_at, sale.created_at,
      "turno de la caja " + sale.terminal_id);
  if (!st) return std::unexpected(st.error());
  return std::string();
}

}  // namespace

const Error& ErrTryLater() {
  static const Error err("reintentar más tarde");
  return err;
}

const Error& ErrEventTaken() {
  static const Error err("evento de otra caja");
  return err;
}

Result<bool> SyncReceiver::HasReceived() const {
  auto n = db_.QueryInt("SELECT EXISTS (SELECT 1 FROM sync_received)");
  if (!n) return std::unexpected(n.error());
  return *n != 0;
}

Result<ReceiveResult> SyncReceiver::Receive(const domain::SyncEnvelope& sent) {
  // A till that names no type (a build older than the key, whose envelopes carry none) issues
  // boletas, the type its own settings fall back to: its folios are checked under that type, so
  // leaving the key out cannot slip a repeated folio past the check.
  domain::SyncEnvelope env = sent;
  if (env.document_type == 0) env.document_type = domain::kDocTypeBoleta;
  // The sale's till and folio once known: a resent refusal is logged only the first time.
  std::string key = env.terminal_id + "\x1f" + env.event_id;
  auto refuse = [&](const Error& why) -> Result<ReceiveResult> {
    // An event id past the id's bound is refused: the log shows its start only.
    const std::string_view id_start = text::TruncateRunes(env.event_id, kMaxIdLength);
    std::string line = fmt::format("[sync] error recibiendo evento {}{}: {}", text::Quote(id_start),
                                   id_start.size() < env.event_id.size() ? "…" : "", why.Message());
    // A refusal in this server's own words keeps the database's beside it, for the log only.
    if (why.HasCause() && !why.Message().ends_with(why.Cause().Message())) {
      line += " (" + text::Quote(why.Cause().Message()) + ")";
    }
    refusals_->Once(key, line);
    return std::unexpected(why);
  };
  if (env.event_id.empty()) return refuse(Error("event_id requerido"));
  if (!env.event_type.empty() && env.event_type != kSaleCompleted) {
    return ReceiveResult{"", true};
  }
  if (auto st = CheckEnvelopeTexts(env); !st) return refuse(st.error());
  if (env.sale.empty()) return refuse(Error("payload de venta vacío"));
  auto value = json::Parse(env.sale);
  if (!value) return refuse(Error::Wrap("decodificando venta", value.error()));
  auto decoded = domain::SaleFromJSON(*value);
  if (!decoded) return refuse(Error::Wrap("decodificando venta", decoded.error()));
  domain::Sale sale = std::move(*decoded);
  if (sale.id.empty()) return refuse(Error("la venta no tiene id"));
  // A cheap answer for the common resend; the transaction below checks again.
  auto seen = db_.WithConn([&](db::Conn& c) { return ReceivedFrom(c, env.event_id); });
  if (!seen) return Storage("checking dedupe", seen.error());
  if (*seen) {
    auto resent = Resent(**seen, env, sale.id);
    if (!resent) return refuse(resent.error());
    return resent;
  }
  Overlay(sale, env);
  // A till older than the sale's own type sends none: the sale is the document its till names
  // in the envelope (39 when that names none either), the type its folios are checked under.
  if (sale.document_type == 0) sale.document_type = env.document_type;
  key = fmt::format("{}\x1f{}\x1f{}", sale.terminal_id, env.document_type, sale.folio_number);
  const std::string own = own_terminal_ ? own_terminal_() : std::string();
  const std::string company = own_company_ ? own_company_() : std::string();
  if (auto st = CheckReceivedSale(sale, env, own, company); !st) return refuse(st.error());
  // What decoding read as $0 must have been written as a figure, before the lines' sum is asked.
  if (auto st = CheckTaxFigures(*value); !st) return refuse(st.error());
  if (auto st = CheckLines(sale); !st) return refuse(st.error());
  // Stored as every other door stores them, so the centre's own copy restores.
  if (auto st = HoldSaleTexts(sale); !st) return refuse(st.error());
  // The check took the till's own split of the discount over the lines; a till that sends none
  // gets the same split here.
  domain::AssignCartDiscountShares(sale.items, sale.total,
                                   domain::TargetedDiscounts(sale.promotions));
  const Time received_at = Time::Now();
  sale.synced_at = received_at;
  auto stored = Persist(sale, env, received_at);
  if (!stored && !stored.error().Is(ErrTryLater())) return refuse(stored.error());
  return stored;
}

Result<ReceiveResult> SyncReceiver::Persist(const domain::Sale& sale,
                                            const domain::SyncEnvelope& env,
                                            const Time& received_at) const {
  auto lease = db_.Acquire();
  if (!lease) return Storage("obteniendo conexión", lease.error());
  db::Conn& conn = **lease;
  auto tx = conn.Begin();
  if (!tx) return Storage("iniciando transacción", tx.error());

  // Inside the write lock: a delivery that raced this one, or the same sale under another
  // event id, is a duplicate.
  auto seen = ReceivedFrom(conn, env.event_id);
  if (!seen) return Storage("checking dedupe", seen.error());
  if (*seen) return Resent(**seen, env, sale.id);
  // The terminal of the sale already stored under this id, if any: only that till may send it
  // again, and another's is refused without a receipt that would point at a sale not its own.
  auto owner = conn.QueryText("SELECT terminal_id FROM sales WHERE id = ?", sale.id);
  if (!owner && !owner.error().Is(db::ErrNoRows())) {
    return Storage("checking dedupe", owner.error());
  }
  if (owner && *owner != sale.terminal_id) {
    return Fail(fmt::format("venta rechazada: la venta {} ya está guardada para otra caja",
                            text::Quote(sale.id)));
  }
  if (owner) {
    if (auto st = InsertReceipt(conn, sale.id, env, received_at); !st) {
      return Storage("registrando recepción", st.error());
    }
    if (auto st = tx->Commit(); !st) return Storage("confirmando venta", st.error());
    return ReceiveResult{"", true};
  }
  auto holder = FolioHolder(conn, sale, env.document_type);
  if (!holder) return Storage("checking dedupe", holder.error());
  if (!holder->empty()) {
    return Fail(fmt::format("folio repetido: el folio {} de la caja {} ya está en la venta {}",
                            sale.folio_number, text::Quote(sale.terminal_id),
                            text::Quote(*holder)));
  }
  auto foreign = ForeignRowId(conn, sale);
  if (!foreign) return Storage("checking dedupe", foreign.error());
  if (!foreign->empty()) return Fail(*foreign);
  auto shift = PlaceShift(conn, sale);
  if (!shift) return Storage("insertando turno", shift.error());
  if (!shift->empty()) return Fail(*shift);

  sqlite::SaleRepository sales(db_);
  // Open until its rows are in, as the till's own sale store writes it: the panel's summaries
  // then take the sale whole, in one pass, instead of once per line.
  if (auto st = sales.CreateOpen(*tx, sale); !st) {
    return Storage("insertando venta", st.error());
  }
  sqlite::SaleItemRepository items(db_);
  // Every row belongs to the sale it arrived in, whatever the record says.
  std::vector<domain::SaleItem> lines = sale.items;
  for (domain::SaleItem& line : lines) line.sale_id = sale.id;
  if (auto st = items.CreateBatch(*tx, lines); !st) return Storage("insertando item", st.error());
  sqlite::PaymentRepository payments(db_);
  for (domain::Payment p : sale.payments) {
    p.sale_id = sale.id;
    if (auto st = payments.Create(*tx, p); !st) return Storage("insertando pago", st.error());
  }
  if (auto st = sales.SetStatus(*tx, sale.id, sale.status); !st) {
    return Storage("insertando venta", st.error());
  }
  if (auto st = InsertReceipt(conn, sale.id, env, received_at); !st) {
    return Storage("registrando recepción", st.error());
  }
  if (auto st = tx->Commit(); !st) return Storage("confirmando venta", st.error());
  return ReceiveResult{sale.id, false};
}

}  // namespace pos::sync
