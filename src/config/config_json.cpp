/*
 * Turns JSON documents into the configuration records and back, driven by lists of key and member
 * pairs. Sections names the parts of setup.json, and the Fields overload for a part passes its
 * pairs to a callable: FieldReader when decoding, FieldWriter when encoding. ReadObject and
 * WriteObject join the two, and recurse for the sales record inside the SAP one. Decoding stops at
 * the first error and keeps what was already read; encoding for setup.json works on a copy in
 * which environment overrides have been undone.
 */
#include "config/config_json.h"

#include <type_traits>

#include "base/json_errors.h"

namespace pos::config {

namespace {

// Each section lists its keys once, in file order; reading and writing both walk this list.
template <class F>
void Fields(BrandingConfig& s, F&& f) {
  // The quoted key is the name in the file. Renaming one makes existing files lose that value on
  // load, since unknown keys are ignored.
  f("app_title", s.app_title);
  f("sub_title", s.sub_title);
  f("client_name", s.client_name);
}
template <class F>
void Fields(CompanyConfig& s, F&& f) {
  f("id", s.id);
  f("local_code", s.local_code);
  f("branch_id", s.branch_id);
  f("branch_name", s.branch_name);
  f("branch_address", s.branch_address);
  f("name", s.name);
  f("tax_id", s.tax_id);
  f("email", s.email);
  f("giro", s.giro);
  f("address_line_1", s.address_line_1);
  f("address_line_2", s.address_line_2);
}
template <class F>
void Fields(BranchConfig& s, F&& f) {
  f("id", s.id);
  f("name", s.name);
  f("address", s.address);
  f("address_line_2", s.address_line_2);
}
template <class F>
void Fields(TerminalConfig& s, F&& f) {
  f("id", s.id);
  f("name", s.name);
}
template <class F>
void Fields(ServerConfig& s, F&& f) {
  f("host", s.host);
  f("port", s.port);
  f("open_browser_on_start", s.open_browser_on_start);
}
template <class F>
void Fields(AuthConfig& s, F&& f) {
  f("root_user", s.root_user);
  f("root_password_hash", s.root_password_hash);
  f("session_secret", s.session_secret);
  f("session_ttl_hours", s.session_ttl_hours);
  f("test_cashier_pin", s.test_cashier_pin);
}
template <class F>
void Fields(LocalConfig& s, F&& f) {
  f("data_dir", s.data_dir);
  f("db_path", s.db_path);
  f("tx_db_path", s.tx_db_path);
  f("mt_db_path", s.mt_db_path);
  f("seed_demo_data", s.seed_demo_data);
  f("seed_initial_data", s.seed_initial_data);
  f("max_restore_mb", s.max_restore_mb);
}
template <class F>
void Fields(CloudConfig& s, F&& f) {
  f("enabled", s.enabled);
  f("endpoint", s.endpoint);
  f("api_key", s.api_key);
  f("auto_sync", s.auto_sync);
  f("sync_interval_seconds", s.sync_interval_seconds);
  f("db_connection_string", s.db_connection_string);
}
template <class F>
void Fields(PrintConfig& s, F&& f) {
  f("enabled", s.enabled);
  f("receipt_printer", s.receipt_printer);
  f("dnf_printer", s.dnf_printer);
  f("kitchen_printer", s.kitchen_printer);
  f("paper_width_mm", s.paper_width_mm);
  f("cash_drawer_cmd", s.cash_drawer_cmd);
  f("paper_cut_cmd", s.paper_cut_cmd);
  f("thank_you_message", s.thank_you_message);
  f("encoding", s.encoding);
}
template <class F>
void Fields(DTEConfig& s, F&& f) {
  f("enabled", s.enabled);
  f("dnf_enabled", s.dnf_enabled);
  f("base_url", s.base_url);
  f("token", s.token);
  f("tipo_dte", s.tipo_dte);
  f("timeout_seconds", s.timeout_seconds);
  f("send_to_sii", s.send_to_sii);
  f("fail_on_error", s.fail_on_error);
  f("res_nro", s.res_nro);
  f("res_fecha", s.res_fecha);
  f("sii_office", s.sii_office);
}
template <class F>
void Fields(TBKConfig& s, F&& f) {
  f("enabled", s.enabled);
  f("base_url", s.base_url);
  f("token", s.token);
  f("timeout_seconds", s.timeout_seconds);
  f("send_voucher", s.send_voucher);
  f("send_status", s.send_status);
  f("commerce_code", s.commerce_code);
  f("fail_on_error", s.fail_on_error);
}
template <class F>
void Fields(SAPSalesConfig& s, F&& f) {
  f("enabled", s.enabled);
  f("bpl_id", s.bpl_id);
  f("warehouse_code", s.warehouse_code);
  f("costing_code", s.costing_code);
  f("series", s.series);
  f("card_code", s.card_code);
  f("tax_code", s.tax_code);
  f("indicator", s.indicator);
  f("num_at_card", s.num_at_card);
  f("comments", s.comments);
  f("discount_item_code", s.discount_item_code);
  f("vat_rate", s.vat_rate);
  f("fail_on_error", s.fail_on_error);
  f("timeout_seconds", s.timeout_seconds);
}
template <class F>
void Fields(SAPConfig& s, F&& f) {
  f("service_layer_v1_url", s.service_layer_v1_url);
  f("service_layer_v2_url", s.service_layer_v2_url);
  f("company_db", s.company_db);
  f("username", s.username);
  f("password", s.password);
  f("price_list", s.price_list);
  // A nested record: this call picks the SAPSalesConfig overload of the reader or writer, which
  // goes back through ReadObject or WriteObject.
  f("sales", s.sales);
}
template <class F>
void Fields(ScaleConfig& s, F&& f) {
  f("enabled", s.enabled);
  f("prefix", s.prefix);
  f("total_length", s.total_length);
  f("plu_start", s.plu_start);
  f("plu_length", s.plu_length);
  f("weight_start", s.weight_start);
  f("weight_length", s.weight_length);
  f("weight_divisor", s.weight_divisor);
  f("lookup_mode", s.lookup_mode);
  f("strip_plu_zeros", s.strip_plu_zeros);
}
template <class F>
void Fields(KeyboardConfig& s, F&& f) {
  f("numeric_enabled", s.numeric_enabled);
  f("text_enabled", s.text_enabled);
}
template <class F>
void Fields(AIModelConfig& s, F&& f) {
  f("enabled", s.enabled);
  f("provider", s.provider);
  f("endpoint", s.endpoint);
  f("deployment", s.deployment);
  f("api_key", s.api_key);
  f("max_tokens", s.max_tokens);
}
template <class F>
void Fields(MPagoConfig& s, F&& f) {
  f("enabled", s.enabled);
  f("access_token", s.access_token);
  f("terminal_id", s.terminal_id);
  f("cmr_discount_percent", s.cmr_discount_percent);
  f("fail_on_error", s.fail_on_error);
}
template <class F>
void Fields(MPQRConfig& s, F&& f) {
  f("enabled", s.enabled);
  f("access_token", s.access_token);
  f("sponsor_id", s.sponsor_id);
  f("store_id", s.store_id);
  f("cashbox_id", s.cashbox_id);
  f("external_pos_id", s.external_pos_id);
  f("qr_mode", s.qr_mode);
  f("api_base_url", s.api_base_url);
  f("order_expiration", s.order_expiration);
  f("webhook_secret", s.webhook_secret);
  f("qr_pdf_url", s.qr_pdf_url);
  f("fail_on_error", s.fail_on_error);
  f("env", s.env);
}
template <class F>
void Fields(NotifyConfig& s, F&& f) {
  f("email_recipients", s.email_recipients);
  f("api_key", s.api_key);
  f("sender_email", s.sender_email);
  f("support_email", s.support_email);
}
template <class F>
void Fields(UpdateConfig& s, F&& f) {
  f("enabled", s.enabled);
  f("manifest_url", s.manifest_url);
  f("check_interval_hours", s.check_interval_hours);
}

// The sections of setup.json in file order; `written` is false for those Save leaves out.
template <class F>
void Sections(Config& c, F&& f) {
  f("branding", c.branding, true);
  f("company", c.company, true);
  // Read if present but left out when saving; CheckSetupNames overwrites its id and name from the
  // company section.
  f("branch", c.branch, false);
  f("terminal", c.terminal, true);
  f("server", c.server, true);
  f("auth", c.auth, true);
  f("local", c.local, true);
  f("cloud", c.cloud, true);
  f("printing", c.printing, true);
  f("dte", c.dte, true);
  f("tbk", c.tbk, true);
  // Left out of setup.json because SaveSAP writes this record to its own file through SAPToJSON.
  f("sap", c.sap, false);
  f("scale", c.scale, true);
  f("keyboard", c.keyboard, true);
  f("ai_model", c.ai_model, true);
  f("mpago", c.mpago, true);
  f("mpqr", c.mpqr, true);
  f("notify", c.notify, true);
  f("update", c.update, true);
}

// Declared ahead because FieldReader calls it for the nested sales record, while its body needs
// FieldReader complete.
template <class S>
Status ReadObject(const json::Value& obj, const std::string& where, S& s);

// Callable handed to Fields for decoding. The first failure stays in st and turns later calls into
// no-ops, so Fields needs no error checks of its own. The overload follows the member's exact
// type, because a non-const reference does not bind to a converted value: an int member, for
// instance, would not compile. obj and prefix are references and must outlive the reader.
struct FieldReader {
  const json::Value& obj;
  const std::string& prefix;
  Status st;

  std::string Where(std::string_view key) const { return json::Member(prefix, key); }

  void operator()(std::string_view key, std::string& v) {
    if (st) st = json::ReadString(obj, key, v, Where(key));
  }
  void operator()(std::string_view key, bool& v) {
    if (st) st = json::ReadBool(obj, key, v, Where(key));
  }
  void operator()(std::string_view key, int64_t& v) {
    if (st) st = json::ReadInt(obj, key, v, Where(key));
  }
  void operator()(std::string_view key, double& v) {
    if (st) st = json::ReadDouble(obj, key, v, Where(key));
  }
  // A list replaces the member whole or not at all: elements go into a separate vector that is
  // moved in after the last one succeeds, so a bad third element leaves the previous list as it
  // was. An empty array does clear it.
  template <class E>
  void operator()(std::string_view key, std::vector<E>& v) {
    if (!st) return;
    const json::Value* a = json::FindKey(obj, key);
    // An absent key and an explicit null both keep the current list.
    if (a == nullptr || a->is_null()) return;
    std::string where = Where(key);
    if (!a->is_array()) {
      st = Fail(json::Unexpected(json::Kind::kList, where, *a));
      return;
    }
    std::vector<E> out;
    out.reserve(a->size());
    for (size_t i = 0; i < a->size(); ++i) {
      E item{};
      // A null element is the element's zero value, as the file's other writers read it.
      json::Value holder = json::Value::object({{"v", (*a)[i]}});
      // The element readers look a value up by key, hence the one-key wrapper, while the error
      // path names index i of the real list. Element types other than string go to ReadInt.
      if constexpr (std::is_same_v<E, std::string>) {
        st = json::ReadString(holder, "v", item, json::Element(where, i));
      } else {
        st = json::ReadInt(holder, "v", item, json::Element(where, i));
      }
      if (!st) return;
      out.push_back(std::move(item));
    }
    v = std::move(out);
  }
  void operator()(std::string_view key, SAPSalesConfig& v) {
    if (!st) return;
    const json::Value* o = json::FindKey(obj, key);
    // Null has to be skipped here, because ReadObject refuses anything that is not an object.
    if (o == nullptr || o->is_null()) return;
    st = ReadObject(*o, Where(key), v);
  }
};

// Decodes straight into s with no rollback: members read before a failing key keep their new
// values. LoadSAP drops the whole record in that case.
template <class S>
Status ReadObject(const json::Value& obj, const std::string& where, S& s) {
  if (!obj.is_object()) return Fail(json::Unexpected(json::Kind::kObject, where, obj));
  FieldReader r{obj, where, Ok()};
  // r is passed as an lvalue, so F deduces to a reference and the status gathers in this r, not in
  // a copy.
  Fields(s, r);
  return r.st;
}

// Callable handed to Fields for encoding. out must outlive the writer; WriteObject makes it an
// object first, so even a section without keys would come out as {}.
struct FieldWriter {
  json::Value& out;

  void operator()(std::string_view key, const std::string& v) { out[std::string(key)] = v; }
  void operator()(std::string_view key, bool v) { out[std::string(key)] = v; }
  void operator()(std::string_view key, int64_t v) { out[std::string(key)] = v; }
  void operator()(std::string_view key, double v) { out[std::string(key)] = v; }
  template <class E>
  void operator()(std::string_view key, const std::vector<E>& v) {
    // An empty list is written as null, as an unset list always has been.
    if (v.empty()) {
      out[std::string(key)] = nullptr;
      return;
    }
    json::Value a = json::Value::array();
    for (const auto& e : v) a.push_back(e);
    out[std::string(key)] = std::move(a);
  }
  // Defined after WriteObject, which it calls and which in turn needs this struct complete.
  void operator()(std::string_view key, const SAPSalesConfig& v);
};

// No value is skipped for being a default: empty strings, zeros and false are written too.
template <class S>
json::Value WriteObject(const S& s) {
  json::Value out = json::Value::object();
  FieldWriter w{out};
  // Fields() takes the section mutably so that one list serves both directions; the writer
  // only reads.
  Fields(const_cast<S&>(s), w);
  return out;
}

void FieldWriter::operator()(std::string_view key, const SAPSalesConfig& v) {
  out[std::string(key)] = WriteObject(v);
}

// Puts back what the file held for fields the environment replaced and nobody changed since.
void RestoreFileValues(Config& c) {
  const EnvironmentLayer& env = c.environment;
  // Compares with the value the environment supplied. If the file had "a" and the environment set
  // "b", a field still reading "b" goes back to "a", while one since edited to "c" is kept. A
  // field without an override is left alone.
  auto restore = [](std::string& field, const std::optional<EnvironmentLayer::Override>& o) {
    if (o && field == o->env_value) field = o->file_value;
  };
  restore(c.ai_model.endpoint, env.ai_endpoint);
  restore(c.ai_model.deployment, env.ai_deployment);
  restore(c.ai_model.api_key, env.ai_api_key);
  // Must follow the three restores, because it tests their results. If the environment supplied
  // the API key and the file has none, api_key is empty again by now, so the enabled flag that the
  // environment switched on is dropped as well.
  if (env.ai_enabled_by_env && c.ai_model.enabled &&
      (c.ai_model.endpoint.empty() || c.ai_model.deployment.empty() || c.ai_model.api_key.empty()))
    c.ai_model.enabled = false;
}

}  // namespace

// A null document is accepted and changes nothing. Sections decoded before a failure stay in cfg,
// so a failed call can leave a mix of old and new values.
Status ReadConfigJSON(const json::Value& doc, Config& cfg) {
  if (doc.is_null()) return Ok();
  if (!doc.is_object()) return Fail(json::Unexpected(json::Kind::kObject, "", doc));
  Status st = Ok();
  // The ignored flag is the written marker: branch and sap are decoded too when the document has
  // them.
  Sections(cfg, [&](const char* name, auto& section, bool) {
    // Sections cannot be stopped midway, so after a failure the remaining calls return at once and
    // the first error survives.
    if (!st) return;
    const json::Value* v = json::FindKey(doc, name);
    if (v == nullptr || v->is_null()) return;
    st = ReadObject(*v, name, section);
  });
  return st;
}

// Works on a copy because RestoreFileValues rewrites fields, and the running record must keep the
// environment's values. Restoring has to come before Sections, which encodes whatever the copy
// then holds.
json::Value WrittenView(const Config& cfg) {
  Config c = cfg;
  RestoreFileValues(c);
  json::Value out = json::Value::object();
  Sections(c, [&](const char* name, auto& section, bool written) {
    if (written) out[name] = WriteObject(section);
  });
  return out;
}

// The document is the SAP record itself, with no outer key; "sap" only starts the path used in
// errors. Null changes nothing, so LoadSAP returns a default record for a file that holds just
// null.
Status ReadSAPJSON(const json::Value& doc, SAPConfig& sap) {
  if (doc.is_null()) return Ok();
  return ReadObject(doc, "sap", sap);
}

// Credentials are written as they stand in the record; encrypting them is a separate step,
// EncryptSAPCredentials.
json::Value SAPToJSON(const SAPConfig& sap) {
  return WriteObject(sap);
}

}  // namespace pos::config
