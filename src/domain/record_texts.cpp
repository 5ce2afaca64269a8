/*
 * Decides which text rule applies to a named database column or file member, and applies it. Two
 * constant tables pair each name with a kind of text, a Spanish word for refusals and an optional
 * flag; look-ups scan them, and some fall back to one-line text for names that are not listed. A
 * record's text runs from NormalizeTexts through Normalize, StoredText and TextColumnOf to
 * CheckedText, which returns the text to store or a refusal. The tables are constants and nothing
 * here keeps state, so calls need no order among themselves.
 */
#include "domain/record_texts.h"

#include <fmt/core.h>

#include <initializer_list>

#include "base/names.h"
#include "base/text.h"
#include "domain/catalog.h"
#include "domain/errors.h"
#include "domain/payments.h"
#include "domain/people.h"
#include "domain/promotions.h"
#include "domain/user_names.h"

namespace pos::domain {

namespace {

// One row of the column table. The names are views of string literals, so the whole table is a
// compile-time constant with nothing to build at start or free at exit, and the pointers
// FindTextColumn hands out stay valid for the life of the process.
struct KnownColumn {
  // Matched together with `column`, since the same column name can follow different rules: `sku`
  // is a code in products but a one-line text in sale_items.
  std::string_view table;
  std::string_view column;
  // In the table's braces: the kind, the word a refusal uses for the value and, where written,
  // `true` for a column that may be empty. sales.customer_name has the flag and customers.name
  // does not, so a sale without a customer name passes while a customer without one goes to the
  // name check.
  TextColumn text;
};

// Every TEXT column of both databases. Ids a till makes are ids; the company, branch and till
// ids come from setup.json and follow the name rule (setup.json requires them; a row may have
// none); what a sale copies from the catalogue (a
// line's name, SKU and barcode) is a one-line text there, since a sale keeps what was sold.
constexpr KnownColumn kColumns[] = {
    {"sale_effects_applied", "sale_id", {TextKind::kId, "el id"}},
    {"companies", "id", {TextKind::kTillId, "el identificador", true}},
    {"companies", "name", {TextKind::kName, "el nombre", true}},
    {"companies", "tax_id", {TextKind::kTaxId, "el RUT"}},
    {"companies", "address", {TextKind::kLine, "la dirección"}},
    {"companies", "phone", {TextKind::kPhone, "el teléfono"}},
    {"companies", "email", {TextKind::kEmail, "el correo"}},
    {"companies", "logo_url", {TextKind::kLine, "el logo"}},
    {"branches", "id", {TextKind::kTillId, "el identificador", true}},
    {"branches", "company_id", {TextKind::kTillId, "el identificador", true}},
    {"branches", "name", {TextKind::kName, "el nombre", true}},
    {"branches", "address", {TextKind::kLine, "la dirección"}},
    {"branches", "phone", {TextKind::kPhone, "el teléfono"}},
    {"terminals", "id", {TextKind::kTillId, "el identificador", true}},
    {"terminals", "branch_id", {TextKind::kTillId, "el identificador", true}},
    {"terminals", "name", {TextKind::kName, "el nombre", true}},
    {"cashiers", "id", {TextKind::kId, "el id"}},
    {"cashiers", "branch_id", {TextKind::kTillId, "el identificador", true}},
    {"cashiers", "name", {TextKind::kUserName, "el nombre"}},
    {"cashiers", "pin", {TextKind::kLine, "el PIN"}},
    {"cashiers", "role", {TextKind::kLine, "el rol"}},
    {"categories", "id", {TextKind::kId, "el id"}},
    {"categories", "name", {TextKind::kName, "el nombre"}},
    {"categories", "parent_id", {TextKind::kId, "el id"}},
    {"categories", "color", {TextKind::kLine, "el color"}},
    {"categories", "icon", {TextKind::kLine, "el ícono"}},
    {"categories", "role", {TextKind::kLine, "el rol"}},
    {"products", "id", {TextKind::kId, "el id"}},
    {"products", "category_id", {TextKind::kId, "el id"}},
    {"products", "sku", {TextKind::kCode, "el SKU"}},
    {"products", "barcode", {TextKind::kCode, "el código de barras"}},
    {"products", "name", {TextKind::kName, "el nombre"}},
    {"products", "description", {TextKind::kFree, "la descripción"}},
    {"products", "type", {TextKind::kLine, "el tipo"}},
    {"products", "image_url", {TextKind::kLine, "la imagen"}},
    {"products", "color", {TextKind::kLine, "el color"}},
    {"products", "helado_size", {TextKind::kLine, "el tamaño"}},
    {"products", "helado_tipo", {TextKind::kLine, "el tipo de helado"}},
    {"products", "composite_base_cat_id", {TextKind::kId, "el id"}},
    {"products", "composite_addon_cat_id", {TextKind::kId, "el id"}},
    {"products", "uom", {TextKind::kLine, "la unidad"}},
    {"modifier_groups", "id", {TextKind::kId, "el id"}},
    {"modifier_groups", "product_id", {TextKind::kId, "el id"}},
    {"modifier_groups", "name", {TextKind::kName, "el nombre"}},
    {"modifier_options", "id", {TextKind::kId, "el id"}},
    {"modifier_options", "modifier_group_id", {TextKind::kId, "el id"}},
    {"modifier_options", "name", {TextKind::kName, "el nombre"}},
    {"addons", "id", {TextKind::kId, "el id"}},
    {"addons", "product_id", {TextKind::kId, "el id"}},
    {"addons", "name", {TextKind::kName, "el nombre"}},
    {"recipe_items", "id", {TextKind::kId, "el id"}},
    {"recipe_items", "product_id", {TextKind::kId, "el id"}},
    {"recipe_items", "name", {TextKind::kName, "el nombre"}},
    {"recipe_items", "unit", {TextKind::kLine, "la unidad"}},
    {"customers", "id", {TextKind::kId, "el id"}},
    {"customers", "name", {TextKind::kName, "el nombre"}},
    {"customers", "tax_id", {TextKind::kTaxId, "el RUT"}},
    {"customers", "email", {TextKind::kEmail, "el correo"}},
    {"customers", "phone", {TextKind::kPhone, "el teléfono"}},
    {"promotions", "id", {TextKind::kId, "el id"}},
    {"promotions", "name", {TextKind::kName, "el nombre"}},
    {"promotions", "type", {TextKind::kLine, "el tipo"}},
    {"promotions", "promo_code", {TextKind::kCode, "el código"}},
    {"promotions", "payment_method", {TextKind::kCode, "el medio de pago"}},
    {"promotions", "days_of_week", {TextKind::kLine, "los días"}},
    {"promotions", "time_start", {TextKind::kLine, "la hora de inicio"}},
    {"promotions", "time_end", {TextKind::kLine, "la hora de término"}},
    {"promotions", "product_ids", {TextKind::kDocument, "el documento"}},
    {"promotions", "category_ids", {TextKind::kDocument, "el documento"}},
    {"promotions", "exclude_with", {TextKind::kDocument, "el documento"}},
    {"promotions", "apply_mode", {TextKind::kLine, "el modo"}},
    {"promotions", "applies_to", {TextKind::kLine, "el alcance"}},
    {"stock", "id", {TextKind::kId, "el id"}},
    {"stock", "product_id", {TextKind::kId, "el id"}},
    {"stock_history", "id", {TextKind::kId, "el id"}},
    {"stock_history", "stock_id", {TextKind::kId, "el id"}},
    {"stock_history", "product_id", {TextKind::kId, "el id"}},
    {"stock_history", "type", {TextKind::kLine, "el tipo"}},
    {"stock_history", "reference_type", {TextKind::kLine, "el tipo de referencia"}},
    {"stock_history", "reference_id", {TextKind::kLine, "la referencia"}},
    {"stock_history", "notes", {TextKind::kFree, "la nota"}},
    {"payment_methods", "id", {TextKind::kId, "el id"}},
    {"payment_methods", "code", {TextKind::kCode, "el código"}},
    {"payment_methods", "label", {TextKind::kName, "el nombre"}},
    {"payment_methods", "color", {TextKind::kLine, "el color"}},
    {"payment_methods", "icon", {TextKind::kLine, "el ícono"}},
    {"payment_methods", "terminal", {TextKind::kCode, "la terminal"}},
    {"icecream_surcharges", "sku", {TextKind::kCode, "el SKU"}},
    {"icecream_surcharges", "size", {TextKind::kLine, "el tamaño"}},
    {"count_templates", "id", {TextKind::kId, "el id"}},
    {"count_templates", "name", {TextKind::kName, "el nombre"}},
    {"count_templates", "description", {TextKind::kFree, "la descripción"}},
    {"count_template_items", "id", {TextKind::kId, "el id"}},
    {"count_template_items", "template_id", {TextKind::kId, "el id"}},
    {"count_template_items", "product_id", {TextKind::kId, "el id"}},
    {"inventory_counts", "id", {TextKind::kId, "el id"}},
    {"inventory_counts", "template_id", {TextKind::kId, "el id"}},
    {"inventory_counts", "template_name", {TextKind::kLine, "el nombre de la plantilla"}},
    {"inventory_counts", "local_code", {TextKind::kCode, "el código de local"}},
    {"inventory_counts", "branch_id", {TextKind::kTillId, "el identificador", true}},
    {"inventory_counts", "terminal_id", {TextKind::kTillId, "el identificador", true}},
    {"inventory_counts", "user_name", {TextKind::kLine, "el usuario"}},
    {"inventory_counts", "status", {TextKind::kLine, "el estado"}},
    {"inventory_count_items", "id", {TextKind::kId, "el id"}},
    {"inventory_count_items", "count_id", {TextKind::kId, "el id"}},
    {"inventory_count_items", "product_id", {TextKind::kId, "el id"}},
    {"inventory_count_items", "sku", {TextKind::kLine, "el SKU"}},
    {"inventory_count_items", "product_name", {TextKind::kLine, "el nombre del producto"}},
    {"inventory_count_items", "uom", {TextKind::kLine, "la unidad"}},
    {"shifts", "id", {TextKind::kId, "el id"}},
    {"shifts", "terminal_id", {TextKind::kTillId, "el identificador", true}},
    {"shifts", "cashier_id", {TextKind::kId, "el id"}},
    {"shifts", "status", {TextKind::kLine, "el estado"}},
    {"shifts", "notes", {TextKind::kFree, "la nota"}},
    {"sales", "id", {TextKind::kId, "el id"}},
    {"sales", "terminal_id", {TextKind::kTillId, "el identificador", true}},
    {"sales", "shift_id", {TextKind::kId, "el id"}},
    {"sales", "cashier_id", {TextKind::kId, "el id"}},
    {"sales", "customer_id", {TextKind::kId, "el id"}},
    {"sales", "status", {TextKind::kLine, "el estado"}},
    {"sales", "notes", {TextKind::kFree, "la nota"}},
    {"sales", "customer_name", {TextKind::kName, "el nombre del cliente", true}},
    {"sales", "company_id", {TextKind::kTillId, "el identificador", true}},
    {"sales", "branch_id", {TextKind::kTillId, "el identificador", true}},
    {"sales", "branch_name", {TextKind::kLine, "el nombre de la sucursal"}},
    {"sales", "terminal_name", {TextKind::kLine, "el nombre de la caja"}},
    {"sales", "local_code", {TextKind::kCode, "el código de local"}},
    {"sale_items", "id", {TextKind::kId, "el id"}},
    {"sale_items", "sale_id", {TextKind::kId, "el id"}},
    {"sale_items", "product_id", {TextKind::kId, "el id"}},
    {"sale_items", "product_name", {TextKind::kLine, "el nombre del producto"}},
    {"sale_items", "sku", {TextKind::kLine, "el SKU"}},
    {"sale_items", "barcode", {TextKind::kLine, "el código de barras"}},
    {"sale_items", "notes", {TextKind::kFree, "la nota"}},
    {"sale_item_modifiers", "id", {TextKind::kId, "el id"}},
    {"sale_item_modifiers", "sale_item_id", {TextKind::kId, "el id"}},
    {"sale_item_modifiers", "modifier_group_id", {TextKind::kId, "el id"}},
    {"sale_item_modifiers", "modifier_option_id", {TextKind::kId, "el id"}},
    {"sale_item_modifiers", "name", {TextKind::kLine, "el nombre"}},
    {"sale_item_addons", "id", {TextKind::kId, "el id"}},
    {"sale_item_addons", "sale_item_id", {TextKind::kId, "el id"}},
    {"sale_item_addons", "addon_id", {TextKind::kId, "el id"}},
    {"sale_item_addons", "name", {TextKind::kLine, "el nombre"}},
    {"payments", "id", {TextKind::kId, "el id"}},
    {"payments", "sale_id", {TextKind::kId, "el id"}},
    {"payments", "method", {TextKind::kCode, "el medio de pago"}},
    {"payments", "reference", {TextKind::kReference, "la referencia"}},
    {"shift_payment_declarations", "id", {TextKind::kId, "el id"}},
    {"shift_payment_declarations", "shift_id", {TextKind::kId, "el id"}},
    {"shift_payment_declarations", "method", {TextKind::kCode, "el medio de pago"}},
    {"mpqr_order_states", "order_id", {TextKind::kId, "el id"}},
    {"mpqr_order_states", "external_reference", {TextKind::kReference, "la referencia"}},
    {"mpqr_order_states", "status", {TextKind::kLine, "el estado"}},
    {"mpqr_order_states", "status_detail", {TextKind::kLine, "el detalle del estado"}},
    {"mpqr_order_states", "raw_state", {TextKind::kDocument, "el documento"}},
    {"mpqr_order_states", "payload", {TextKind::kDocument, "el documento"}},
    {"applied_promotions", "id", {TextKind::kId, "el id"}},
    {"applied_promotions", "sale_id", {TextKind::kId, "el id"}},
    {"applied_promotions", "sale_item_id", {TextKind::kId, "el id"}},
    {"applied_promotions", "promotion_id", {TextKind::kId, "el id"}},
    {"applied_promotions", "promotion_name", {TextKind::kLine, "el nombre de la promoción"}},
    {"promotion_usages", "id", {TextKind::kId, "el id"}},
    {"promotion_usages", "promotion_id", {TextKind::kId, "el id"}},
    {"promotion_usages", "customer_id", {TextKind::kId, "el id"}},
    {"promotion_usages", "sale_id", {TextKind::kId, "el id"}},
    {"outbox_events", "id", {TextKind::kId, "el id"}},
    {"outbox_events", "aggregate_id", {TextKind::kId, "el id"}},
    {"outbox_events", "event_type", {TextKind::kLine, "el tipo de evento"}},
    {"outbox_events", "payload", {TextKind::kDocument, "el documento"}},
    {"outbox_events", "last_error", {TextKind::kDocument, "el documento"}},
    {"sync_received", "event_id", {TextKind::kId, "el id"}},
    {"sync_received", "sale_id", {TextKind::kId, "el id"}},
    {"sync_received", "event_type", {TextKind::kLine, "el tipo de evento"}},
    {"sync_received", "branch_id", {TextKind::kTillId, "el identificador", true}},
    {"sync_received", "terminal_id", {TextKind::kTillId, "el identificador", true}},
    {"sale_effects_pending", "sale_id", {TextKind::kId, "el id"}},
    {"sale_effects_pending", "stock_uses", {TextKind::kDocument, "el documento"}},
    {"sale_effects_pending", "promotion_ids", {TextKind::kDocument, "el documento"}},
    {"card_charges", "id", {TextKind::kId, "el id"}},
    {"card_charges", "method", {TextKind::kCode, "el medio de pago"}},
    {"card_charges", "terminal", {TextKind::kCode, "la terminal"}},
    {"card_charges", "cart", {TextKind::kDocument, "el carro"}},
    {"card_charges", "shift_id", {TextKind::kId, "el id", true}},
    {"card_charges", "cashier_id", {TextKind::kId, "el id", true}},
    {"card_charges", "run_id", {TextKind::kId, "el id"}},
    {"card_charges", "state", {TextKind::kLine, "el estado"}},
    {"card_charges", "reference", {TextKind::kReference, "la referencia"}},
    {"card_charges", "sale_id", {TextKind::kId, "el id"}},
    {"card_charges", "dealt_how", {TextKind::kLine, "la resolución"}},
    {"card_charges", "dealt_by", {TextKind::kLine, "el usuario"}},
    {"panel_days", "day", {TextKind::kLine, "el día"}},
    {"panel_days", "branch_id", {TextKind::kTillId, "el identificador", true}},
    {"panel_days", "terminal_id", {TextKind::kTillId, "el identificador", true}},
    {"panel_day_products", "day", {TextKind::kLine, "el día"}},
    {"panel_day_products", "branch_id", {TextKind::kTillId, "el identificador", true}},
    {"panel_day_products", "terminal_id", {TextKind::kTillId, "el identificador", true}},
    {"panel_day_products", "product_id", {TextKind::kId, "el id"}},
    {"panel_day_products", "product_name", {TextKind::kLine, "el nombre del producto"}},
    {"panel_day_products", "sku", {TextKind::kLine, "el SKU"}},
    {"panel_day_payments", "day", {TextKind::kLine, "el día"}},
    {"panel_day_payments", "branch_id", {TextKind::kTillId, "el identificador", true}},
    {"panel_day_payments", "terminal_id", {TextKind::kTillId, "el identificador", true}},
    {"panel_day_payments", "method", {TextKind::kCode, "el medio de pago"}},
    {"panel_day_promotions", "day", {TextKind::kLine, "el día"}},
    {"panel_day_promotions", "branch_id", {TextKind::kTillId, "el identificador", true}},
    {"panel_day_promotions", "terminal_id", {TextKind::kTillId, "el identificador", true}},
    {"panel_day_promotions", "name", {TextKind::kLine, "el nombre"}},
    {"panel_day_baskets", "day", {TextKind::kLine, "el día"}},
    {"panel_day_baskets", "branch_id", {TextKind::kTillId, "el identificador", true}},
    {"panel_day_baskets", "terminal_id", {TextKind::kTillId, "el identificador", true}},
    {"panel_day_baskets", "products", {TextKind::kDocument, "el documento"}},
    {"panel_tills", "branch_id", {TextKind::kTillId, "el identificador", true}},
    {"panel_tills", "branch_name", {TextKind::kLine, "el nombre de la sucursal"}},
    {"panel_tills", "terminal_id", {TextKind::kTillId, "el identificador", true}},
    {"panel_tills", "terminal_name", {TextKind::kLine, "el nombre de la caja"}},
};

// Shared by the company, branch and till ids of the member table below. The flag lets an empty id
// through CheckedText before the id rule is asked; removing it would put empty ids to that rule in
// both setup.json and the sync envelope.
constexpr TextColumn kTillId{TextKind::kTillId, "el identificador", true};
// No optional flag here: an empty branch.name in setup.json goes on to the name check, although
// the branches.name column accepts an empty text.
constexpr TextColumn kName{TextKind::kName, "el nombre"};
// Does double duty: a rule for plain settings, and the fallback TextColumnOf and TextMemberOf
// return for a name that is not listed. Changing its kind or word therefore also changes how
// unlisted columns and members are treated.
constexpr TextColumn kLine{TextKind::kLine, "el texto"};
constexpr TextColumn kEmail{TextKind::kEmail, "el correo"};
// The rule is the one-line text's; the word is what differs. CheckedText builds the refusal from
// the kind, the fault and this word, not from the value, so the message does not repeat a password
// or token.
constexpr TextColumn kSecret{TextKind::kLine, "la clave"};
constexpr TextColumn kUrl{TextKind::kLine, "la dirección del servicio"};
constexpr TextColumn kPath{TextKind::kLine, "la ruta"};
constexpr TextColumn kId{TextKind::kId, "el id"};
constexpr TextColumn kPrinter{TextKind::kLine, "el nombre de la impresora"};

// Every text of the files the till and the console write, and of the envelope's own members.
constexpr TextMember kMembers[] = {
    {"setup.json", "branding.app_title", {TextKind::kLine, "el título"}},
    {"setup.json", "branding.sub_title", {TextKind::kLine, "el subtítulo"}},
    {"setup.json", "branding.client_name", {TextKind::kLine, "el nombre del cliente"}},
    {"setup.json", "company.id", kTillId},
    {"setup.json", "company.local_code", {TextKind::kCode, "el código de local"}},
    {"setup.json", "company.branch_id", kTillId},
    {"setup.json", "company.branch_name", kName},
    {"setup.json", "company.branch_address", {TextKind::kLine, "la dirección de la sucursal"}},
    {"setup.json", "company.name", {TextKind::kName, "el nombre de la empresa"}},
    {"setup.json", "company.tax_id", {TextKind::kTaxId, "el RUT de la empresa"}},
    {"setup.json", "company.email", {TextKind::kEmail, "el correo de la empresa"}},
    {"setup.json", "company.giro", {TextKind::kLine, "el giro"}},
    {"setup.json", "company.address_line_1", {TextKind::kLine, "la dirección"}},
    {"setup.json", "company.address_line_2", {TextKind::kLine, "la segunda línea de dirección"}},
    {"setup.json", "branch.id", kTillId},
    {"setup.json", "branch.name", kName},
    {"setup.json", "branch.address", {TextKind::kLine, "la dirección de la sucursal"}},
    {"setup.json",
     "branch.address_line_2",
     {TextKind::kLine, "la segunda línea de dirección de la sucursal"}},
    {"setup.json", "terminal.id", kTillId},
    {"setup.json", "terminal.name", kName},
    {"setup.json", "server.host", {TextKind::kLine, "la dirección del servidor"}},
    {"setup.json", "auth.root_user", {TextKind::kName, "el usuario administrador"}},
    {"setup.json", "auth.root_password_hash", kSecret},
    {"setup.json", "auth.session_secret", kSecret},
    {"setup.json", "auth.test_cashier_pin", kSecret},
    {"setup.json", "local.data_dir", kPath},
    {"setup.json", "local.db_path", kPath},
    {"setup.json", "local.tx_db_path", kPath},
    {"setup.json", "local.mt_db_path", kPath},
    {"setup.json", "cloud.endpoint", kUrl},
    {"setup.json", "cloud.api_key", kSecret},
    {"setup.json", "cloud.db_connection_string", kSecret},
    {"setup.json", "printing.receipt_printer", kPrinter},
    {"setup.json", "printing.dnf_printer", kPrinter},
    {"setup.json", "printing.kitchen_printer", kPrinter},
    {"setup.json", "printing.cash_drawer_cmd", {TextKind::kPrinterCommand, "el comando del cajón"}},
    {"setup.json", "printing.paper_cut_cmd", {TextKind::kPrinterCommand, "el comando de corte"}},
    {"setup.json", "printing.thank_you_message", {TextKind::kLine, "el mensaje de agradecimiento"}},
    {"setup.json", "printing.encoding", {TextKind::kCode, "la codificación"}},
    {"setup.json", "dte.base_url", kUrl},
    {"setup.json", "dte.token", kSecret},
    {"setup.json", "dte.res_fecha", {TextKind::kLine, "la fecha de resolución"}},
    {"setup.json", "dte.sii_office", {TextKind::kLine, "la oficina del SII"}},
    {"setup.json", "tbk.base_url", kUrl},
    {"setup.json", "tbk.token", kSecret},
    {"setup.json", "tbk.commerce_code", {TextKind::kCode, "el código de comercio"}},
    {"setup.json", "scale.prefix", {TextKind::kCode, "el prefijo de la balanza"}},
    {"setup.json", "scale.lookup_mode", {TextKind::kLine, "el modo de búsqueda"}},
    {"setup.json", "ai_model.provider", kLine},
    {"setup.json", "ai_model.endpoint", kUrl},
    {"setup.json", "ai_model.deployment", kLine},
    {"setup.json", "ai_model.api_key", kSecret},
    {"setup.json", "mpago.access_token", kSecret},
    {"setup.json", "mpago.terminal_id", kLine},
    {"setup.json", "mpqr.access_token", kSecret},
    {"setup.json", "mpqr.sponsor_id", kLine},
    {"setup.json", "mpqr.store_id", kLine},
    {"setup.json", "mpqr.cashbox_id", kLine},
    {"setup.json", "mpqr.external_pos_id", kLine},
    {"setup.json", "mpqr.qr_mode", kLine},
    {"setup.json", "mpqr.api_base_url", kUrl},
    {"setup.json", "mpqr.order_expiration", kLine},
    {"setup.json", "mpqr.webhook_secret", kSecret},
    {"setup.json", "mpqr.qr_pdf_url", kUrl},
    {"setup.json", "mpqr.env", kLine},
    {"setup.json", "notify.email_recipients[]", {TextKind::kEmail, "el destinatario"}},
    {"setup.json", "notify.api_key", kSecret},
    {"setup.json", "notify.sender_email", kEmail},
    {"setup.json", "notify.support_email", kEmail},
    {"setup.json", "update.manifest_url", kUrl},
    {"sap.json", "service_layer_v1_url", kUrl},
    {"sap.json", "service_layer_v2_url", kUrl},
    {"sap.json", "company_db", kLine},
    {"sap.json", "username", kLine},
    {"sap.json", "password", kSecret},
    {"sap.json", "sales.warehouse_code", {TextKind::kLine, "el código de bodega"}},
    {"sap.json", "sales.costing_code", {TextKind::kLine, "el centro de costo"}},
    {"sap.json", "sales.card_code", {TextKind::kLine, "el código de cliente"}},
    {"sap.json", "sales.tax_code", {TextKind::kLine, "el código de impuesto"}},
    {"sap.json", "sales.indicator", {TextKind::kLine, "el indicador"}},
    {"sap.json", "sales.num_at_card", {TextKind::kLine, "la referencia del cliente"}},
    {"sap.json", "sales.comments", {TextKind::kLine, "el comentario"}},
    {"sap.json", "sales.discount_item_code", {TextKind::kLine, "el artículo de descuento"}},
    {"caf.json", "fecha_carga", {TextKind::kLine, "la fecha de carga"}},
    {"asistente.json", "assistants[].id", kId},
    {"asistente.json", "assistants[].name", kName},
    {"asistente.json", "assistants[].trigger.category_ids[]", kId},
    {"asistente.json", "assistants[].trigger.category_match[]", {TextKind::kLine, "el filtro"}},
    {"asistente.json", "assistants[].trigger.product_ids[]", kId},
    {"asistente.json", "assistants[].steps[].key", {TextKind::kId, "la clave"}},
    {"asistente.json", "assistants[].steps[].title", {TextKind::kName, "el título", true}},
    {"asistente.json", "assistants[].steps[].help", {TextKind::kLine, "la ayuda"}},
    {"asistente.json", "assistants[].steps[].source.category_ids[]", kId},
    {"asistente.json",
     "assistants[].steps[].source.category_match[]",
     {TextKind::kLine, "el filtro"}},
    {"asistente.json", "assistants[].steps[].source.product_ids[]", kId},
    {"asistente.json", "assistants[].steps[].stock_role", {TextKind::kLine, "el rol de stock"}},
    // The envelope's own members; its sale carries the columns of sales, sale_items,
    // sale_item_modifiers, sale_item_addons, payments and applied_promotions.
    {"sync", "event_id", {TextKind::kId, "el id del evento"}},
    {"sync", "event_type", {TextKind::kLine, "el tipo de evento"}},
    {"sync", "company_id", kTillId},
    {"sync", "branch_id", kTillId},
    {"sync", "branch_name", {TextKind::kLine, "el nombre de la sucursal"}},
    {"sync", "terminal_id", kTillId},
    {"sync", "terminal_name", {TextKind::kLine, "el nombre de la caja"}},
    {"sync", "local_code", {TextKind::kCode, "el código de local"}},
    {"sync", "created_at", {TextKind::kLine, "la fecha"}},
    {"sync", "sale", {TextKind::kDocument, "la venta"}},
};

// Turns a message into a failed result that carries ErrRefused() beside it. Returning
// std::unexpected instead of a Result lets the same call end a function whatever its success type
// is. The message is taken by value and moved on, so a freshly formatted text is not copied.
std::unexpected<Error> Refuse(std::string message) {
  return Fail(Error(std::move(message), ErrRefused()));
}

// Pairs a column with the struct member that holds its text. The two names may differ, as
// helado_size and ice_cream_size do, so the pairing is written out in each NormalizeTexts.
template <class Record>
struct Field {
  // Spelled as in the column table; a misspelt name would still compile and would be checked by
  // the one-line fallback.
  std::string_view column;
  // A pointer to a std::string member, so numbers, flags and times cannot be listed. The
  // PaymentMethod, PaymentTerminal and PromotionType members fit because those types are
  // std::string too.
  std::string Record::*member;
};

// Runs the listed members through their columns' rules, in list order, and writes the checked form
// back into the record. It stops at the first refusal: for a customer with a bad email, name and
// tax_id already hold their checked form, email is as it came and phone has not been looked at. A
// caller that gets an error should not take the record for unchanged, and the list order decides
// which of several bad fields is reported.
template <class Record>
Status Normalize(std::string_view table, Record& record,
                 std::initializer_list<Field<Record>> fields) {
  for (const Field<Record>& f : fields) {
    // The result is a string of its own, so the member can be read as a view here and overwritten
    // below.
    auto stored = StoredText(table, f.column, record.*f.member);
    // Repacks the error because the success types differ: StoredText yields a string, this
    // function a bare Status.
    if (!stored) return std::unexpected(stored.error());
    record.*f.member = *std::move(stored);
  }
  return Ok();
}

}  // namespace

// Scans the table from the top and compares both names exactly, letter case included. The first
// match wins, so a second row for the same pair would not be reached. The result points into the
// constant table and must not be freed; null means the pair is not listed, which lets a caller
// tell an unknown column from one that is listed as plain text.
const TextColumn* FindTextColumn(std::string_view table, std::string_view column) {
  for (const KnownColumn& k : kColumns) {
    if (k.table == table && k.column == column) return &k.text;
  }
  return nullptr;
}

// Gives a usable rule for any pair of names, by value, so no caller has to test for null.
// sales.notes yields free text called "la nota"; a column that is not in the table yields kLine,
// whose refusals speak of "el texto", so its text is still checked.
TextColumn TextColumnOf(std::string_view table, std::string_view column) {
  const TextColumn* known = FindTextColumn(table, column);
  return known ? *known : kLine;
}

// Hands out a view of the whole member table, in its written order and without a copy; it stays
// valid as long as the process runs. It suits a walk over all members, where FindTextMember
// answers for one.
std::span<const TextMember> TextMembers() {
  return kMembers;
}

// Works as FindTextColumn does, over the member table. The path is compared as one string, with
// `[]` standing for a position in a list: "notify.email_recipients[]" is found,
// "notify.email_recipients[0]" is not, so a caller that walks a list has to drop the index first.
// Envelope members are looked up under the file name "sync".
const TextColumn* FindTextMember(std::string_view file, std::string_view path) {
  for (const TextMember& m : kMembers) {
    if (m.file == file && m.path == path) return &m.text;
  }
  return nullptr;
}

// The member table's counterpart of TextColumnOf, with the same fallback. For sap.json, "password"
// gives the kSecret rule and its word "la clave", while a path not in the table gives kLine.
TextColumn TextMemberOf(std::string_view file, std::string_view path) {
  const TextColumn* known = FindTextMember(file, path);
  return known ? *known : kLine;
}

// The point where a text meets its rule. The steps go from special to general: an allowed empty
// text, then user names, then the kinds left to text::CheckKind. On success the caller gets the
// text to keep, which it should store in place of its input. On failure it gets an error whose
// message names the value by `kind.word`, except for user names, whose errors pass through as
// NormalUserName made them.
Result<std::string> CheckedText(const TextColumn& kind, std::string_view text) {
  // Comes first because an empty text would otherwise reach the kind's own check. It tests for
  // length zero: a text of blanks alone is not empty here and goes on. sales.customer_name with ""
  // returns "" at this line; customers.name with "" does not.
  if (kind.optional && text.empty()) return std::string();
  // Users keep their own rule and words (the name rule, 80 characters, "root" reserved).
  if (kind.kind == TextKind::kUserName) return NormalUserName(text);
  auto checked = text::CheckKind(kind.kind, text);
  // The check reports a fault code, and the sentence is made here with the column's word: a bad
  // products.barcode is called "el código de barras" and a bad products.sku "el SKU", though both
  // are checked as kCode.
  if (!checked) return Refuse(text::KindRefusal(kind.kind, checked.error(), kind.word));
  return *std::move(checked);
}

// Checks a name against a length limit and with a word that the caller supplies, without going
// through the tables. It calls text::CheckName directly and maps its faults: bad characters and
// blank names reuse the sentences of the kName kind, so the wording agrees with CheckedText's, and
// a name that is too long gets a sentence with the caller's limit.
Result<std::string> NormalRecordName(std::string_view text, std::string_view word,
                                     size_t max_chars) {
  auto name = text::CheckName(text, max_chars);
  if (name) return *std::move(name);
  // Two fault enums meet here: CheckName reports a NameFault while KindRefusal takes a KindFault,
  // so the matching pairs are translated by hand. A new NameFault left out of the switch would end
  // in the length message below.
  switch (name.error()) {
    case text::NameFault::kCharacters:
      return Refuse(text::KindRefusal(TextKind::kName, text::KindFault::kCharacters, word));
    case text::NameFault::kBlank:
      return Refuse(text::KindRefusal(TextKind::kName, text::KindFault::kBlank, word));
    case text::NameFault::kTooLong:
      break;
  }
  // KindRefusal is not passed max_chars, so this sentence is written here. With the word "el
  // nombre" and a limit of 80 it reads "el nombre supera el máximo de 80 caracteres".
  return Refuse(
      fmt::format("{} supera el máximo de {} caracteres", word, text::GroupDigits(max_chars)));
}

Result<std::string> StoredText(std::string_view table, std::string_view column,
                               std::string_view text) {
  return CheckedText(TextColumnOf(table, column), text);
}

// Covers the product's descriptive texts; the id columns and `type` of the products table are not
// in the list, so this call leaves them alone. Columns are named as in the database and members as
// in the struct. The name comes first, so with both a bad name and a bad SKU the refusal is about
// the name.
Status NormalizeTexts(Product& p) {
  return Normalize<Product>("products", p,
                            {{"name", &Product::name},
                             {"sku", &Product::sku},
                             {"barcode", &Product::barcode},
                             {"description", &Product::description},
                             {"uom", &Product::uom},
                             {"image_url", &Product::image_url},
                             {"color", &Product::color},
                             {"helado_size", &Product::ice_cream_size},
                             {"helado_tipo", &Product::ice_cream_type}});
}

// The id and parent_id columns are not covered. `color`, `icon` and `role` share the one-line kind
// but have separate words, so a refusal says which of them is at fault.
Status NormalizeTexts(Category& c) {
  return Normalize<Category>("categories", c,
                             {{"name", &Category::name},
                              {"color", &Category::color},
                              {"icon", &Category::icon},
                              {"role", &Category::role}});
}

// Four columns, four kinds: name, tax id, email and phone. None of them is flagged optional, so
// whether an empty one passes is up to its kind's rule in text::CheckKind.
Status NormalizeTexts(Customer& c) {
  return Normalize<Customer>("customers", c,
                             {{"name", &Customer::name},
                              {"tax_id", &Customer::tax_id},
                              {"email", &Customer::email},
                              {"phone", &Customer::phone}});
}

// The struct calls the "code" column `method`. The catalogue in payment_catalog.cpp matches that
// text exactly, so a code altered by this check is a different key there: register an entry after
// this call, not before.
Status NormalizeTexts(PaymentMethodInfo& m) {
  return Normalize<PaymentMethodInfo>("payment_methods", m,
                                      {{"label", &PaymentMethodInfo::label},
                                       {"code", &PaymentMethodInfo::method},
                                       {"color", &PaymentMethodInfo::color},
                                       {"icon", &PaymentMethodInfo::icon},
                                       {"terminal", &PaymentMethodInfo::terminal}});
}

// The three id lists, product_ids, category_ids and exclude_with, each go to the check as one
// kDocument text and are not split into ids here; a refusal of any of the three calls it "el
// documento". days_of_week and the two times are checked as one-line texts. The amounts, limits,
// flags and validity dates are not text and are left out.
Status NormalizeTexts(Promotion& p) {
  return Normalize<Promotion>("promotions", p,
                              {{"name", &Promotion::name},
                               {"type", &Promotion::type},
                               {"promo_code", &Promotion::promo_code},
                               {"payment_method", &Promotion::payment_method},
                               {"days_of_week", &Promotion::days_of_week},
                               {"time_start", &Promotion::time_start},
                               {"time_end", &Promotion::time_end},
                               {"product_ids", &Promotion::product_ids},
                               {"category_ids", &Promotion::category_ids},
                               {"apply_mode", &Promotion::apply_mode},
                               {"applies_to", &Promotion::applies_to},
                               {"exclude_with", &Promotion::exclude_with}});
}

}  // namespace pos::domain
