/*
 * Translates the request records into JSON text and the service's JSON answers back into records.
 * On the way out, ToValue and the Put helpers build an object member by member and Encode writes
 * it. On the way in, AnswerObject parses the body and Fields copies its members into the caller's
 * record, holding the first failure until Done hands it over. The order of the statements that
 * build a request is the order of its keys, so moving one changes the bytes sent.
 */
#include "dte/codec.h"

#include <string>

#include "base/json_errors.h"

namespace pos::dte {
namespace {

using json::Value;

// The Put helpers leave no key at all for an empty value, so an explicit zero or blank cannot be
// sent through them. Members that must always appear are assigned directly instead.
void PutStr(Value& v, const char* key, const std::string& s) {
  if (!s.empty()) v[key] = s;
}
void PutInt(Value& v, const char* key, int64_t n) {
  if (n != 0) v[key] = n;
}
// The comparison is exact: 0.001 is still written, and only zero is left out.
void PutNumber(Value& v, const char* key, double d) {
  if (d != 0) v[key] = d;
}
void PutInts(Value& v, const char* key, const std::vector<int64_t>& list) {
  if (list.empty()) return;
  Value a = Value::array();
  for (int64_t n : list) a.push_back(n);
  v[key] = std::move(a);
}

Value ReceptorValue(const Receptor& r) {
  Value v = Value::object();
  PutStr(v, "RUT", r.rut);
  PutStr(v, "RazonSocial", r.razon_social);
  PutStr(v, "Giro", r.giro);
  PutStr(v, "Direccion", r.direccion);
  PutStr(v, "Comuna", r.comuna);
  PutStr(v, "Ciudad", r.ciudad);
  PutStr(v, "Correo", r.correo);
  PutStr(v, "Contacto", r.contacto);
  return v;
}

// A free item with `prc_item` 0 still states PrcItem, while a `monto_item` or `qty_item` of 0
// leaves its key out.
Value ItemValue(const Item& it) {
  Value v = Value::object();
  v["NmbItem"] = it.nmb_item;
  v["Nombre"] = it.nombre;
  PutNumber(v, "QtyItem", it.qty_item);
  PutStr(v, "UnmdItem", it.unmd_item);
  v["PrcItem"] = it.prc_item;
  PutInt(v, "MontoItem", it.monto_item);
  PutNumber(v, "DescuentoPct", it.descuento_pct);
  PutInt(v, "DescuentoMonto", it.descuento_monto);
  PutInt(v, "RecargoMonto", it.recargo_monto);
  if (it.exento) v["Exento"] = true;
  return v;
}

// Reads the members of one answer object; the first failure is kept and later reads are
// skipped; the messages name the member as the answer names it.
class Fields {
 public:
  // Keeps a reference, so the parsed object must outlive the reader; each Decode holds it in a
  // local declared before it.
  explicit Fields(const Value& object) : object_(object) {}
  void Str(const char* key, std::string& out) {
    if (st_) st_ = json::ReadString(object_, key, out, Where(key));
  }
  void Int(const char* key, int64_t& out) {
    if (st_) st_ = json::ReadInt(object_, key, out, Where(key));
  }
  void Bool(const char* key, bool& out) {
    if (st_) st_ = json::ReadBool(object_, key, out, Where(key));
  }
  Status Done() const { return st_; }

 private:
  static std::string Where(const char* key) { return key; }
  const Value& object_;
  Status st_;
};

// The answer as an object; `null` reads as an empty one.
Result<Value> AnswerObject(std::string_view body) {
  auto v = json::Parse(body);
  if (!v) return std::unexpected(v.error());
  if (v->is_null()) return Value::object();
  // An array, a string or a number at the top level stops here, so Fields is only given objects.
  if (!v->is_object()) return Fail(json::Unexpected(json::Kind::kObject, "", *v));
  return std::move(*v);
}

}  // namespace

// Gives a value rather than text so that the non-fiscal hook can nest the request inside its own
// payload.
Value ToValue(const EmitirRequest& r) {
  Value v = Value::object();
  PutInt(v, "TipoDTE", r.tipo_dte);
  PutInt(v, "Folio", r.folio);
  PutStr(v, "FechaEmis", r.fecha_emis);
  PutInt(v, "FmaPago", r.fma_pago);
  PutStr(v, "Etiqueta", r.etiqueta);
  // Without a receptor the key is absent, but a receptor whose members are all empty is written as
  // {}.
  if (r.receptor) v["Receptor"] = ReceptorValue(*r.receptor);
  Value items = Value::array();
  for (const Item& it : r.items) items.push_back(ItemValue(it));
  v["Items"] = std::move(items);
  v["Send"] = r.send;
  return v;
}

std::string Encode(const EmitirRequest& r) {
  return json::Write(ToValue(r));
}

// Ids 4 and 7 with no folios give {"ids":[4,7]}; with both lists empty the body is {}.
std::string Encode(const ReenviarRequest& r) {
  Value v = Value::object();
  PutInts(v, "ids", r.ids);
  PutInts(v, "folios", r.folios);
  return json::Write(v);
}

// Members are stored as they are read, so a failure leaves a partial record. With
// {"ok":true,"folio":"x","total":100} the read fails at `folio`: `ok` is already true and `total`
// keeps its earlier value. Callers must check the status before the record.
Status Decode(std::string_view body, EmitirResponse& out) {
  auto object = AnswerObject(body);
  if (!object) return std::unexpected(object.error());
  Fields f(*object);
  f.Bool("ok", out.ok);
  f.Str("error", out.error);
  f.Str("mensaje", out.mensaje);
  f.Int("id", out.id);
  f.Int("folio", out.folio);
  f.Int("tipo_dte", out.tipo_dte);
  f.Int("total", out.total);
  f.Str("track_id", out.track_id);
  f.Str("estado", out.estado);
  f.Str("fecha_recepcion", out.fecha_recepcion);
  f.Bool("sent", out.sent);
  f.Str("dte_xml", out.dte_xml);
  f.Str("envio_xml", out.envio_xml);
  f.Str("archivo", out.archivo);
  return f.Done();
}

Status Decode(std::string_view body, PingResponse& out) {
  auto object = AnswerObject(body);
  if (!object) return std::unexpected(object.error());
  Fields f(*object);
  f.Bool("ok", out.ok);
  f.Bool("ready", out.ready);
  f.Str("time", out.time);
  f.Str("rut", out.rut);
  f.Str("razon_social", out.razon_social);
  f.Str("ambiente", out.ambiente);
  f.Str("error", out.error);
  return f.Done();
}

Status Decode(std::string_view body, ReenviarResponse& out) {
  auto object = AnswerObject(body);
  if (!object) return std::unexpected(object.error());
  Fields f(*object);
  f.Bool("ok", out.ok);
  f.Str("error", out.error);
  f.Str("track_id", out.track_id);
  f.Str("estado", out.estado);
  f.Str("fecha_recepcion", out.fecha_recepcion);
  f.Int("enviadas", out.enviadas);
  f.Str("archivo", out.archivo);
  // The reads above return nothing, so this is where a member of the wrong type comes to light.
  return f.Done();
}

}  // namespace pos::dte
