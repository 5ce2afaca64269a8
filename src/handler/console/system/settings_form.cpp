// The settings and folio forms.
#include <nlohmann/json.hpp>
#include <utility>

#include <tuple>
#include <utility>
#include <vector>

#include "base/text.h"
#include "config/document_type.h"
#include "domain/record_texts.h"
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

// Trimming here means that an entry of spaces alone counts as blank for whoever tests the result.
std::string Trimmed(const server::Request& r, std::string_view field) {
  return text::Trim(r.FormValue(field));
}

// A figure typed at a settings form: blank keeps what is stored; one that does not read refuses
// the whole form, so "guardado" never stands for a value that was not taken.
Status ReadSetting(const server::Request& r, const screen::FigureField& field, int64_t& target) {
  // The stored figure goes in as the fallback for a blank entry. `target` is written only once the
  // reading has succeeded, so a refusal leaves it as it was.
  auto v = screen::ReadFigureField(r, field, target);
  if (!v) return std::unexpected(v.error());
  target = *v;
  return Ok();
}

// The trimmed field into `target`, held to the kind `file` keeps at `path`. With
// `keep_unless_blank`, a text that must not become blank: a blank entry keeps what is stored.
Status SetText(const server::Request& r, std::string_view field, std::string_view path,
               std::string& target, bool keep_unless_blank = false,
               std::string_view file = "setup.json") {
  // `path` only selects the rule the text is held to, while `target` is where it lands. The caller
  // must make the two name the same member, since nothing here ties them together.
  std::string value = Trimmed(r, field);
  // This return comes before the check, so the stored text is kept without being checked again.
  if (keep_unless_blank && value.empty()) return Ok();
  auto checked = domain::CheckedText(domain::TextMemberOf(file, path), value);
  if (!checked) return std::unexpected(checked.error());
  // What is stored is the text CheckedText hands back, not the raw entry.
  target = *std::move(checked);
  return Ok();
}

}  // namespace

std::string RecipientsText(const config::Config& cfg) {
  // Saving the form with this fallback text unedited stores the company's address as an explicit
  // recipient. From then on the list no longer follows a change of the company's address.
  if (cfg.notify.email_recipients.empty()) return cfg.company.email;
  return text::Join(cfg.notify.email_recipients, ", ");
}

// Fields are written into `cfg` one at a time and the first refusal returns at once, so a failed
// call leaves the earlier fields already changed. That is why it must be given a copy and never
// the live record.
Status ApplySettingsForm(const server::Request& r, config::Config& cfg) {
  using screen::FormCheckbox;
  namespace fields = screen::fields;
  config::ScaleConfig& scale = cfg.scale;
  // Browsers leave an unticked box out of the post, so a switch has no "blank keeps what is
  // stored": each one is assigned on every save.
  scale.enabled = FormCheckbox(r, "scale_enabled");
  if (auto st = SetText(r, "scale_prefix", "scale.prefix", scale.prefix); !st) return st;
  // The braced list needs every pair to have the same type, so each target must be an int64_t, as
  // ReadSetting takes. A new scale figure needs only its own row here.
  for (auto [field, target] : {std::pair{&fields::kScaleTotalLength, &scale.total_length},
                               std::pair{&fields::kScalePluStart, &scale.plu_start},
                               std::pair{&fields::kScalePluLength, &scale.plu_length},
                               std::pair{&fields::kScaleWeightStart, &scale.weight_start},
                               std::pair{&fields::kScaleWeightLength, &scale.weight_length},
                               std::pair{&fields::kScaleWeightDivisor, &scale.weight_divisor}}) {
    // The first figure that does not read ends the whole form, and the rows after it are not
    // looked at.
    if (auto st = ReadSetting(r, *field, *target); !st) return st;
  }
  if (auto st = SetText(r, "scale_lookup_mode", "scale.lookup_mode", scale.lookup_mode); !st) {
    return st;
  }
  scale.strip_plu_zeros = FormCheckbox(r, "scale_strip_plu_zeros");

  // `paper_width_mm` is not on the form and keeps its value.
  config::PrintConfig& printing = cfg.printing;
  printing.enabled = FormCheckbox(r, "printing_enabled");
  // The name is lower-cased before it is looked up and stored, so "CP850" is tried as "cp850". A
  // name that is not known leaves the stored encoding in place and does not refuse the form.
  if (std::string encoding = text::AsciiLower(Trimmed(r, "printing_encoding"));
      printing::IsKnownEncoding(encoding)) {
    printing.encoding = encoding;
  }
  // Each name serves twice, as the form field and as the last part of the path: "receipt_printer"
  // is checked under "printing.receipt_printer". A form field renamed on its own would break that
  // link.
  for (auto [field, target] : {std::pair{"receipt_printer", &printing.receipt_printer},
                               std::pair{"dnf_printer", &printing.dnf_printer},
                               std::pair{"kitchen_printer", &printing.kitchen_printer},
                               std::pair{"cash_drawer_cmd", &printing.cash_drawer_cmd},
                               std::pair{"paper_cut_cmd", &printing.paper_cut_cmd},
                               std::pair{"thank_you_message", &printing.thank_you_message}}) {
    // A blank entry is not kept back here: it goes through the check like any other text, which is
    // how a printer name or a command can be emptied.
    if (auto st = SetText(r, field, std::string("printing.") + field, *target); !st) return st;
  }

  cfg.keyboard.numeric_enabled = FormCheckbox(r, "keyboard_numeric_enabled");
  cfg.keyboard.text_enabled = FormCheckbox(r, "keyboard_text_enabled");

  config::DTEConfig& dte = cfg.dte;
  dte.enabled = FormCheckbox(r, "dte_enabled");
  dte.dnf_enabled = FormCheckbox(r, "dte_dnf_enabled");
  // This must come after both switches are read. With both ticked, `enabled` is first set to true
  // and then cleared here, so the non-fiscal choice wins. No field of this form sets `send_to_sii`
  // back to true, so unticking the non-fiscal switch later leaves it false.
  if (dte.dnf_enabled) {
    // Non-fiscal documents replace the electronic ones: nothing may still go to the tax
    // authority.
    dte.enabled = false;
    dte.send_to_sii = false;
  }
  if (auto st = ReadSetting(r, fields::kDteTipo, dte.tipo_dte); !st) return st;
  // The test is on the value after the blank rule has been applied, so a stored type that is not
  // accepted refuses the form even when the field is left blank.
  if (!config::IsTillDocumentType(dte.tipo_dte)) {
    return Fail(
        "el tipo de documento debe ser 39 (Boleta Electrónica) o 41 (Boleta No Afecta "
        "Electrónica)");
  }
  if (auto st = ReadSetting(r, fields::kDteResNro, dte.res_nro); !st) return st;
  if (auto st = SetText(r, "dte_res_fecha", "dte.res_fecha", dte.res_fecha); !st) return st;
  if (auto st = SetText(r, "dte_sii_office", "dte.sii_office", dte.sii_office); !st) return st;

  config::CompanyConfig& company = cfg.company;
  // The name and the tax id keep their stored text when the entry is blank. The address, activity
  // and branch texts below do not.
  if (auto st = SetText(r, "company_name", "company.name", company.name, true); !st) return st;
  if (auto st = SetText(r, "company_tax_id", "company.tax_id", company.tax_id, true); !st) {
    return st;
  }
  // Field and path are listed apart because one cannot be built from the other: "branch_address"
  // is kept at "company.branch_address".
  for (auto [field, path, target] :
       {std::tuple{"company_address_line_1", "company.address_line_1", &company.address_line_1},
        std::tuple{"company_address_line_2", "company.address_line_2", &company.address_line_2},
        std::tuple{"company_giro", "company.giro", &company.giro},
        // The branch is rebuilt from the company on every save: its address lives there.
        std::tuple{"branch_address", "company.branch_address", &company.branch_address}}) {
    if (auto st = SetText(r, field, path, *target); !st) return st;
  }

  std::vector<std::string> recipients = ParseEmailList(r.FormValue("notify_email_recipients"));
  // The "[]" path names the rule for one element of the list, so it is looked up once and used for
  // each address.
  const domain::TextColumn recipient =
      domain::TextMemberOf("setup.json", "notify.email_recipients[]");
  // Addresses are checked in the local list, and the record's list is replaced only when all have
  // passed.
  for (std::string& address : recipients) {
    auto checked = domain::CheckedText(recipient, address);
    if (!checked) return std::unexpected(checked.error());
    address = *std::move(checked);
  }
  // The list is replaced, not added to. An empty one is accepted, and RecipientsText then shows
  // the company's address.
  cfg.notify.email_recipients = std::move(recipients);
  return Ok();
}

void SystemScreen::RenderError(const server::Request& r, server::Response& w,
                               std::string_view section, std::string_view reason) const {
  // The section is drawn in this same response instead of redirecting. Callers pass the bare
  // reason, as ErrorMessage is applied here.
  deps_.console->RenderSection(r, w, section, nullptr, ErrorMessage(reason));
}

void SystemScreen::SettingsUpdate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  // This comes before any field is read, because missing fields would otherwise pass for unticked
  // boxes and blank texts and could be saved as such.
  if (screen::FormUnreadable(r)) return RenderError(r, w, "settings", kUnreadableForm);
  // Copy, change, check, save, then publish the saved copy whole; any refusal publishes
  // nothing and leaves setup.json as it was.
  Status st = deps_.cfg->Update([&](config::Config& copy) -> Status {
    if (auto st = ApplySettingsForm(r, copy); !st) return st;
    // The scale is validated after the whole form is in, so its figures are judged together and
    // not one by one as they are read.
    return ValidateAdminConfig(copy.scale);
  });
  // A refused field, a failed validation and a failed save all arrive in this one status.
  if (!st) return RenderError(r, w, "settings", st.error().Message());
  // The redirect after a save means that reloading the page does not post the form again.
  RedirectToSection(r, w, "settings", "Configuración guardada");
}

void SystemScreen::FolioUpdate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (!deps_.folios) {
    return RedirectToSection(r, w, "folios", ErrorMessage("control de folios no disponible"));
  }
  if (screen::FormUnreadable(r)) return RenderError(r, w, "folios", kUnreadableForm);
  // The form is applied to a copy of the counters, and blank entries keep the copy's values.
  // Nothing reaches the store before UpdateWithoutRewind, so each refusal until then can simply
  // return.
  folio::CAF next = deps_.folios->Snapshot();
  if (auto st = SetText(r, "fecha_carga", "fecha_carga", next.fecha_carga, true, "caf.json"); !st) {
    return RenderError(r, w, "folios", st.error().Message());
  }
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
