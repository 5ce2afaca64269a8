/*
 * Keeps the update state and drives checks and installations, by hand through ApplyNow or in the
 * background through Run. Both ways go through CheckNow, which stores the manifest, and then
 * Install, which applies the stored one. The mutex guards the results and the two flags but is not
 * held during network or disk work, so GetStatus answers while a download runs. Loop holds only
 * the schedule and is stepped by Run; LoopThread gives Run its thread.
 */
#include "platform/update/manager.h"

#include <fmt/format.h>

#include <chrono>

#include "base/log.h"
#include "base/text.h"

namespace pos::update {
namespace {

constexpr char kDevVersion[] = "dev";

Error DevBuildError() {
  return Error("compilación de desarrollo (versión \"dev\"): actualización deshabilitada");
}

std::chrono::milliseconds ToMillis(Duration d) {
  // Division drops fractions, so 0.4 ms or a negative duration would give 0 or less. At least 1 ms
  // keeps Run from spinning without a pause.
  const int64_t ms = d.ns / Duration::kMillisecond;
  return std::chrono::milliseconds(ms > 0 ? ms : 1);
}

}  // namespace

Manager::Manager(ManagerOptions options)
    : options_(std::move(options)), current_(text::TrimSpace(options_.current_version)) {
  if (!options_.client) options_.client = std::make_shared<const httpclient::Client>();
}

Time Manager::Now() const {
  return options_.now ? options_.now() : Time::Now();
}

// The caller must hold mu_; the mutex is not recursive, so this method cannot lock it itself.
Status Manager::StatusLocked() const {
  Status s;
  s.current_version = current_;
  s.last_check = last_check_;
  s.last_error = last_err_;
  s.applied = applied_;
  // A failed check leaves the previous manifest in place, so the status can show a known version
  // next to last_error.
  if (latest_) {
    s.latest_version = latest_->version;
    s.published_at = latest_->published_at;
    s.available = latest_->Available(current_);
  }
  return s;
}

Status Manager::GetStatus() const {
  std::lock_guard lock(mu_);
  return StatusLocked();
}

Outcome Manager::CheckNow(const CancelToken& cancel) {
  const Settings settings = options_.settings ? options_.settings() : Settings{};
  const std::string url(text::TrimSpace(settings.manifest_url));
  // Fetched before the lock is taken. A missing address takes the same path as a failed fetch, so
  // it is also recorded as the last error.
  Result<Manifest> fetched =
      url.empty() ? Result<Manifest>(Fail("la URL del manifiesto no está configurada"))
                  : Fetch(*options_.client, url, cancel);
  const Time now = Now();
  std::lock_guard lock(mu_);
  last_check_ = now;
  if (!fetched) {
    last_err_ = fetched.error().Message();
    return Outcome{StatusLocked(), fetched.error()};
  }
  last_err_.clear();
  latest_ = std::move(*fetched);
  return Outcome{StatusLocked(), std::nullopt};
}

Outcome Manager::ApplyNow(const CancelToken& cancel) {
  if (current_ == kDevVersion) return Outcome{GetStatus(), DevBuildError()};
  Outcome checked = CheckNow(cancel);
  if (checked.error) return checked;
  // Nothing to install is an error for this caller, who asked for an installation, but it is not
  // stored in last_err_.
  if (!checked.status.available) {
    checked.error = Error(fmt::format("ya está en la última versión publicada ({})", current_));
    return checked;
  }
  // options_.busy is not asked on this path; only Loop::Tick consults it.
  auto installed = Install(cancel);
  return Outcome{GetStatus(), installed ? std::nullopt : std::optional<Error>(installed.error())};
}

pos::Status Manager::Install(const CancelToken& cancel) {
  Manifest manifest;
  {
    std::lock_guard lock(mu_);
    // The flags are tested and set under one lock, so of two callers arriving together only one
    // gets through. After a success applied_ stays true, which refuses further installations in
    // this process.
    if (applying_ || applied_) return Fail("ya hay una actualización en curso");
    if (!latest_) return Fail("no se ha leído ningún manifiesto");
    applying_ = true;
    // Works on a copy, because a check running meanwhile may replace latest_.
    manifest = *latest_;
  }
  auto applied = Apply(*options_.client, manifest, options_.apply, cancel);
  {
    std::lock_guard lock(mu_);
    // Cleared on failure as well, so a later attempt can try again.
    applying_ = false;
    if (!applied) {
      last_err_ = applied.error().Message();
      return applied;
    }
    applied_ = true;
    last_err_.clear();
  }
  log::Printf("[update] Binario {} instalado; reiniciando para aplicar", manifest.version);
  // Called with the lock released, so the callback may itself ask for the status.
  if (options_.restart) options_.restart();
  return Ok();
}

void Manager::Run(const CancelToken& run) {
  if (current_ == kDevVersion) {
    log::Print("[update] Compilación de desarrollo: auto-update deshabilitado");
    return;
  }
  // Removes the build that the previous installation kept as EXE.old, now that a new run has
  // started.
  CleanupOldBinary(options_.apply.exe_path);
  Loop loop(*this);
  // Waits first, then steps; a cancelled run leaves the loop without another tick.
  while (!run.WaitFor(ToMillis(options_.tick))) {
    if (loop.Tick(run) == Loop::Step::kInstalled) return;
  }
}

Loop::Loop(Manager& manager)
    : manager_(manager), next_due_(manager.Now().Add(manager.Options().first_check)) {}

Loop::Step Loop::Tick(const CancelToken& cancel) {
  const ManagerOptions& options = manager_.Options();
  const Settings settings = options.settings ? options.settings() : Settings{};
  if (!settings.enabled || text::TrimSpace(settings.manifest_url).empty()) return Step::kIdle;
  const Time now = manager_.Now();
  if (now < next_due_) return Step::kNotDue;
  // Moved forward before the check, so a failed check or installation also waits a full interval
  // instead of repeating at the next tick.
  next_due_ = now.Add(settings.interval.ns > 0 ? settings.interval : options.default_interval);

  Outcome checked = manager_.CheckNow(cancel);
  if (checked.error) {
    log::Printf("[update] Chequeo fallido: {}", checked.error->Message());
    return Step::kCheckFailed;
  }
  if (!checked.status.available) return Step::kUpToDate;
  log::Printf("[update] Versión {} publicada (actual {})", checked.status.latest_version,
              manager_.CurrentVersion());
  // Asked only once a build is available. The retry time replaces the regular one: with the
  // defaults, 30 minutes instead of 6 hours.
  if (options.busy && options.busy()) {
    log::Printf("[update] Turno abierto: se reintentará en {}", options.busy_retry.String());
    next_due_ = manager_.Now().Add(options.busy_retry);
    return Step::kPostponed;
  }
  if (auto st = manager_.Install(cancel); !st) {
    log::Printf("[update] Error aplicando actualización: {}", st.error().Message());
    return Step::kInstallFailed;
  }
  return Step::kInstalled;
}

LoopThread::LoopThread(Manager& manager, CancelToken& run)
    : run_(run), thread_([&manager, &run] { manager.Run(run); }) {}

// Can be called more than once: after the first join the thread is no longer joinable, so the
// destructor's call does nothing further.
void LoopThread::Stop() {
  run_.Cancel();
  if (thread_.joinable()) thread_.join();
}

}  // namespace pos::update
