// Restart, stop and the self-update actions.
#include "base/text.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/forms.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/system/system_screen.h"
#include "platform/service/system_control.h"
#include "platform/update/manager.h"

namespace pos::handler::admin {

namespace {

constexpr std::string_view kNoSystemControl = "el control del sistema no está disponible";
constexpr std::string_view kNoUpdater = "el actualizador no está disponible";

void RedirectTools(const server::Request& r, server::Response& w, std::string_view message) {
  RedirectToSection(r, w, "tools", message);
}

void RedirectUpdate(const server::Request& r, server::Response& w, std::string_view message) {
  RedirectToSection(r, w, "update", message);
}

}  // namespace

void SystemScreen::SystemRestart(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  // Both the control and its callable may be unset, so both are tested before the call.
  if (!deps_.sysctl || !deps_.sysctl->Restart) {
    return RedirectTools(r, w, ErrorMessage(kNoSystemControl));
  }
  // The call comes before the answer is written, so it has to return for the browser to receive
  // the redirect and its message.
  deps_.sysctl->Restart();
  RedirectTools(r, w, "Reiniciando el POS: recargue esta página en unos segundos");
}

void SystemScreen::SystemStop(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (!deps_.sysctl || !deps_.sysctl->Stop) {
    return RedirectTools(r, w, ErrorMessage(kNoSystemControl));
  }
  // As with the restart, the redirect is written only after this call returns.
  deps_.sysctl->Stop();
  RedirectTools(r, w, "Deteniendo el POS: esta página dejará de responder");
}

void SystemScreen::UpdateConfigSave(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  // An unreadable form gets a plain 400 here, not the section again. The test must come before the
  // checkbox is read, or a failed reading could pass for automatic checks switched off.
  if (screen::FormUnreadable(r)) return screen::PlainError(w, 400, "no se pudo leer el formulario");
  const bool enabled = screen::FormCheckbox(r, "enabled");
  const std::string manifest_url = text::Trim(r.FormValue("manifest_url"));
  // Only the pair "enabled without a URL" is refused. With the checks switched off a blank URL is
  // accepted and replaces the stored one.
  if (enabled && manifest_url.empty()) {
    return RedirectUpdate(
        r, w,
        ErrorMessage("para habilitar el chequeo automático debe indicar la URL del manifiesto"));
  }
  // The interval is the only value that can still be refused, so it is read first and the three
  // members are set together afterwards. A blank interval falls back to the one in the copy.
  Status st = deps_.cfg->Update([&](config::Config& copy) -> Status {
    auto hours = screen::ReadFigureField(r, screen::fields::kUpdateCheckHours,
                                         copy.update.check_interval_hours);
    if (!hours) return std::unexpected(hours.error());
    copy.update.enabled = enabled;
    copy.update.manifest_url = manifest_url;
    copy.update.check_interval_hours = *hours;
    return Ok();
  });
  // Refusals and failed saves travel as the message of the redirect, unlike the settings form,
  // which renders its section again.
  if (!st) return RedirectUpdate(r, w, ErrorMessage(st.error().Message()));
  RedirectUpdate(r, w, "Configuración de actualización guardada");
}

void SystemScreen::UpdateCheckNow(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (!deps_.updater) return RedirectUpdate(r, w, ErrorMessage(kNoUpdater));
  // The request's cancel token is passed on to the check.
  const update::Outcome out = deps_.updater->CheckNow(r.Done());
  // The error is looked at before the status, so neither version message is built from a check
  // that failed.
  if (out.error) return RedirectUpdate(r, w, ErrorMessage(out.error->Message()));
  if (out.status.available) {
    return RedirectUpdate(r, w,
                          "Versión " + out.status.latest_version + " disponible (actual " +
                              out.status.current_version + ")");
  }
  RedirectUpdate(
      r, w, "El sistema está en la última versión publicada (" + out.status.current_version + ")");
}

void SystemScreen::UpdateApply(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (!deps_.updater) return RedirectUpdate(r, w, ErrorMessage(kNoUpdater));
  // This waits for the installation to finish, and the success message is sent only when it
  // reports no error. The restart that the message announces is not started in this handler.
  const update::Outcome out = deps_.updater->ApplyNow(r.Done());
  if (out.error) return RedirectUpdate(r, w, ErrorMessage(out.error->Message()));
  RedirectUpdate(r, w,
                 "Actualización a " + out.status.latest_version +
                     " instalada: el POS se está reiniciando, recargue esta página en unos "
                     "segundos");
}

}  // namespace pos::handler::admin
