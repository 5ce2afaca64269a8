#pragma once
// What this system and the tax-document service exchange. The service stamps, signs and sends
// the electronic boleta; amounts are whole pesos. Request members that are zero, false or empty
// are left out of the JSON where the service treats them as "not given" (see codec.h); answer
// members the service leaves out read as empty.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pos::dte {

// Recipient of the document; this system fills only `razon_social`.
struct Receptor {
  std::string rut{};
  std::string razon_social{};
  std::string giro{};
  std::string direccion{};
  std::string comuna{};
  std::string ciudad{};
  std::string correo{};
  std::string contacto{};
};

// One document line.
struct Item {
  std::string nmb_item{};
  std::string nombre{};  // the line name again
  double qty_item = 0;
  std::string unmd_item{};
  int64_t prc_item = 0;  // unit price
  int64_t monto_item = 0;
  double descuento_pct = 0;
  int64_t descuento_monto = 0;  // the line's share of the line and sale discounts
  int64_t recargo_monto = 0;
  bool exento = false;  // exempt from VAT
};

// Body of the emission request.
struct EmitirRequest {
  int64_t tipo_dte = 0;      // 39 boleta electrónica, 41 boleta no afecta electrónica
  int64_t folio = 0;         // 0: the service numbers the document
  std::string fecha_emis{};  // YYYY-MM-DD
  int64_t fma_pago = 0;
  std::string etiqueta{};  // the caller's reference of the document
  std::optional<Receptor> receptor{};
  std::vector<Item> items{};
  bool send = false;  // ask the service to send the document to the tax authority
};

struct EmitirResponse {
  bool ok = false;
  std::string error{};
  std::string mensaje{};
  int64_t id = 0;
  int64_t folio = 0;  // the tax document's own number
  int64_t tipo_dte = 0;
  int64_t total = 0;
  std::string track_id{};
  std::string estado{};
  std::string fecha_recepcion{};
  bool sent = false;
  std::string dte_xml{};
  std::string envio_xml{};
  std::string archivo{};
};

struct PingResponse {
  bool ok = false;
  bool ready = false;
  std::string time{};
  std::string rut{};
  std::string razon_social{};
  std::string ambiente{};
  std::string error{};
};

struct ReenviarRequest {
  std::vector<int64_t> ids{};
  std::vector<int64_t> folios{};
};

struct ReenviarResponse {
  bool ok = false;
  std::string error{};
  std::string track_id{};
  std::string estado{};
  std::string fecha_recepcion{};
  int64_t enviadas = 0;  // documents sent
  std::string archivo{};
};

}  // namespace pos::dte
