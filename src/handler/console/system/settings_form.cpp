// The settings and folio forms.
#include <nlohmann/json.hpp>
#include <utility>

#include "base/text.h"
#include "config/document_type.h"
#include "folio/store.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/forms.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/admin/admin_handler.h"
#include "handler/console/system/system_screen.h"
#include "printing/code_page.h"

namespace pos::handler::admin {

namespace {

constexpr std::string_view kUnreadableForm = screen::kFormUnreadableText;

std::string Trimmed(const server::Request& r, std::string_view field) {
  return text::Trim(r.FormValue(field));
}

// A figure typed at a settings form: blank keeps what is stored; one that does not read refuses
// the whole form, so "guardado" never stands for a value that was not taken.
Status ReadSetting(const server::Request& r, const screen::FigureField& field, int64_t& target) {
  auto v = screen::ReadFigureField(r, field, target);
  if (!v) return std::unexpected(v.error());
  target = *v;
  return Ok();
}

// A text that must not become blank: a blank entry keeps what is stored.
void KeepUnlessBlank(const server::Request& r, std::string_view field, std::string& target) {
  std::string value = Trimmed(r, field);
  if (!value.empty()) target = std::move(value);
}

}  // namespace

std::string RecipientsText(const config::Config& cfg) {
  if (cfg.notify.email_recipients.empty()) return cfg.company.email;
  return text::Join(cfg.notify.email_recipients, ", ");
}

Status ApplySettingsForm(const server::Request& r, config::Config& cfg) {
  using screen::FormCheckbox;
  namespace fields = screen::fields;
  config::ScaleConfig& scale = cfg.scale;
  scale.enabled = FormCheckbox(r, "scale_enabled");
  scale.prefix = Trimmed(r, "scale_prefix");
  for (auto [field, target] : {std::pair{&fields::kScaleTotalLength, &scale.total_length},
                               std::pair{&fields::kScalePluStart, &scale.plu_start},
                               std::pair{&fields::kScalePluLength, &scale.plu_length},
                               std::pair{&fields::kScaleWeightStart, &scale.weight_start},
                               std::pair{&fields::kScaleWeightLength, &scale.weight_length},
                               std::pair{&fields::kScaleWeightDivisor, &scale.weight_divisor}}) {
    if (auto st = ReadSetting(r, *field, *target); !st) return st;
  }
  scale.lookup_mode = Trimmed(r, "scale_lookup_mode");
  scale.strip_plu_zeros = FormCheckbox(r, "scale_strip_plu_zeros");

  // `paper_width_mm` is not on the form and keeps its value.
  config::PrintConfig& printing = cfg.printing;
  printing.enabled = FormCheckbox(r, "printing_enabled");
  if (std::string encoding = text::AsciiLower(Trimmed(r, "printing_encoding"));
      printing::IsKnownEncoding(encoding)) {
    printing.encoding = encoding;
  }
  printing.receipt_printer = Trimmed(r, "receipt_printer");
  printing.dnf_printer = Trimmed(r, "dnf_printer");
  printing.kitchen_printer = Trimmed(r, "kitchen_printer");
  printing.cash_drawer_cmd = Trimmed(r, "cash_drawer_cmd");
  printing.paper_cut_cmd = Trimmed(r, "paper_cut_cmd");
  printing.thank_you_message = Trimmed(r, "thank_you_message");

  cfg.keyboard.numeric_enabled = FormCheckbox(r, "keyboard_numeric_enabled");
  cfg.keyboard.text_enabled = FormCheckbox(r, "keyboard_text_enabled");

  config::DTEConfig& dte = cfg.dte;
  dte.enabled = FormCheckbox(r, "dte_enabled");
  dte.dnf_enabled = FormCheckbox(r, "dte_dnf_enabled");
  if (dte.dnf_enabled) {
    // Non-fiscal documents replace the electronic ones: nothing may still go to the tax
    // authority.
    dte.enabled = false;
    dte.send_to_sii = false;
  }
  if (auto st = ReadSetting(r, fields::kDteTipo, dte.tipo_dte); !st) return st;
  if (!config::IsTillDocumentType(dte.tipo_dte)) {
    return Fail(
        "el tipo de documento debe ser 39 (Boleta Electrónica) o 41 (Boleta No Afecta "
        "Electrónica)");
  }
  if (auto st = ReadSetting(r, fields::kDteResNro, dte.res_nro); !st) return st;
  dte.res_fecha = Trimmed(r, "dte_res_fecha");
  dte.sii_office = Trimmed(r, "dte_sii_office");

  config::CompanyConfig& company = cfg.company;
  KeepUnlessBlank(r, "company_name", company.name);
  KeepUnlessBlank(r, "company_tax_id", company.tax_id);
  company.address_line_1 = Trimmed(r, "company_address_line_1");
  company.address_line_2 = Trimmed(r, "company_address_line_2");
  company.giro = Trimmed(r, "company_giro");
  // The branch is rebuilt from the company on every save: its address lives there.
  company.branch_address = Trimmed(r, "branch_address");

  cfg.notify.email_recipients = ParseEmailList(r.FormValue("notify_email_recipients"));
  return Ok();
}

void SystemScreen::RenderError(const server::Request& r, server::Response& w,
                               std::string_view section, std::string_view reason) const {
  deps_.console->RenderSection(r, w, section, nullptr, ErrorMessage(reason));
}

void SystemScreen::SettingsUpdate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r)) return RenderError(r, w, "settings", kUnreadableForm);
  // Copy, change, check, save, then publish the saved copy whole; any refusal publishes
  // nothing and leaves setup.json as it was.
  Status st = deps_.cfg->Update([&](config::Config& copy) -> Status {
    if (auto st = ApplySettingsForm(r, copy); !st) return st;
    return ValidateAdminConfig(copy.scale);
  });
  if (!st) return RenderError(r, w, "settings", st.error().Message());
  RedirectToSection(r, w, "settings", "Configuración guardada");
}

void SystemScreen::FolioUpdate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (!deps_.folios) {
    return RedirectToSection(r, w, "folios", ErrorMessage("control de folios no disponible"));
  }
  if (screen::FormUnreadable(r)) return RenderError(r, w, "folios", kUnreadableForm);
  folio::CAF next = deps_.folios->Snapshot();
  KeepUnlessBlank(r, "fecha_carga", next.fecha_carga);
  for (auto [field, target] :
       {std::pair{&screen::fields::kFolioInicial, &next.folio_inicial},
        std::pair{&screen::fields::kFolioFinal, &next.folio_final},
        std::pair{&screen::fields::kFolioActual, &next.folio_actual},
        std::pair{&screen::fields::kFolioAlertPct, &next.alerta_folios_pct}}) {
    if (auto st = ReadSetting(r, *field, *target); !st) {
      return RenderError(r, w, "folios", st.error().Message());
    }
  }
  // A page loaded before the last sales carries an older counter: it must not hand those
  // folios out again.
  if (auto st = deps_.folios->UpdateWithoutRewind(next); !st) {
    return RenderError(r, w, "folios", st.error().Message());
  }
  RedirectToSection(r, w, "folios", "Folios actualizados");
}

}  // namespace pos::handler::admin
