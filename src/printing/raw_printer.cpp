/*
 * Delivers finished print jobs, either to a stream or to the system spooler through the lp
 * program. ResolveRawPrinter picks the backend from the environment. The spooler path normalises
 * the printer name, rejects unusable names, asks for the queue's state and only then runs lp with
 * the document as its input. Failures after the name check share one message form that names the
 * printer and the cause, except a queue refusal, which brings its own text.
 */
#include "printing/raw_printer.h"

#include <cstdlib>
#include <iostream>

#include <fmt/core.h>

#include "base/text.h"
#include "platform/service/process.h"
#include "printing/discovery.h"

namespace pos::printing {

namespace {

std::string StripSlashes(std::string_view s) {
  while (!s.empty() && (s.front() == '/' || s.front() == '\\')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
  return std::string(s);
}

std::string Unc(std::string_view rest) {
  std::string share = StripSlashes(rest);
  // Input made only of slashes leaves no share, and an empty name is what PrintRaw reports as an
  // unconfigured printer.
  if (share.empty()) return "";
  return "\\\\" + text::ReplaceAll(share, "/", "\\");
}

bool HasControl(std::string_view s) {
  // The unsigned type matters: where char is signed, the bytes of accented UTF-8 letters would be
  // negative, fall below 0x20 and get valid names refused.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Whole seconds print as such, so 10000 ms reads "10s", while 1500 ms stays "1500ms" rather than
// being rounded.
std::string Seconds(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{}s", d.count() / 1000);
  return fmt::format("{}ms", d.count());
}

}  // namespace

StdoutRawPrinter::StdoutRawPrinter() : out_(&std::cout) {}

Status StdoutRawPrinter::PrintRaw(const std::string& printer, std::string_view document) {
  std::lock_guard lock(mu_);
  if (!printer.empty()) *out_ << "[printer:" << printer << "]\n";
  // Written by length, so zero bytes inside ESC/POS commands don't end the output early.
  out_->write(document.data(), static_cast<std::streamsize>(document.size()));
  out_->flush();
  return Ok();
}

Status SpoolerRawPrinter::PrintRaw(const std::string& printer, std::string_view document) {
  std::string name = NormalizePrinterName(printer);
  if (name.empty()) return Fail("lp: receipt_printer no configurado");
  if (HasControl(name)) {
    return Fail(fmt::format("lp: nombre de impresora invalido: {}", text::Quote(name)));
  }
  // Tested after the name, so a bad printer name is reported even when there is nothing to print.
  if (document.empty()) return Ok();
  if (auto state = QueueStateOf(name, {options_.lpstat, options_.timeout}); state) {
    if (std::string refusal = QueueRefusal(name, *state); !refusal.empty()) return Fail(refusal);
  }

  auto failed = [&](std::string_view cause) {
    return Fail(fmt::format("lp: impresión en {} falló: {}", text::Quote(name), cause));
  };
  // Looked up before running so that a missing program gets its own message instead of a general
  // launch failure.
  if (platform::FindProgram(options_.lp).empty()) {
    return failed(fmt::format("no se encontró el programa {}", options_.lp));
  }
  platform::CommandOptions run;
  run.input = std::string(document);
  run.timeout = options_.timeout;
  // Keeps lp's messages, which are quoted in the error below, independent of the system's
  // language.
  run.env = {"LC_ALL=C"};
  auto r = platform::RunCommand({options_.lp, "-d", name, "-o", "raw", "--"}, run);
  if (!r) return failed(r.error().Message());
  // Tested before the exit status, so a timeout is reported as one whatever exit_code holds.
  if (r->timed_out) return failed(fmt::format("sin respuesta tras {}", Seconds(options_.timeout)));
  if (r->exit_code != 0) {
    // Standard output is the fallback when lp wrote nothing to standard error. If the text is
    // blank after trimming, the message gives the status alone.
    std::string said(text::TrimSpace(r->err.empty() ? r->out : r->err));
    return failed(said.empty() ? fmt::format("estado de salida {}", r->exit_code)
                               : fmt::format("estado de salida {}: {}", r->exit_code, said));
  }
  return Ok();
}

std::shared_ptr<RawPrinter> ResolveRawPrinter() {
  const char* env = std::getenv("POS_PRINT_BACKEND");
  // The null test must come first, since getenv returns null for an unset variable.
  if (env && text::ToLower(text::TrimSpace(env)) == "stdout") {
    // One writer for the process, so jobs from different callers never interleave.
    static const auto shared = std::make_shared<StdoutRawPrinter>();
    return shared;
  }
  return std::make_shared<SpoolerRawPrinter>();
}

std::string NormalizePrinterName(std::string_view name) {
  std::string_view trimmed = text::TrimSpace(name);
  if (trimmed.empty()) return "";
  if (text::ToLower(trimmed.substr(0, 6)) == "smb://") return Unc(trimmed.substr(6));
  if (trimmed.starts_with("//")) return Unc(trimmed.substr(2));
  // Only the slashes change here. Unlike the Unc forms, a trailing separator is kept.
  if (trimmed.starts_with("\\\\")) return text::ReplaceAll(trimmed, "/", "\\");
  return std::string(trimmed);
}

}  // namespace pos::printing
