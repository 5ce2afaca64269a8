/*
 * Sends notices as JSON posts to an e-mail API. A notice copies or shares its data into a job, and
 * Background runs that job on its own thread; the calls that return a Status do the same work
 * directly. Both ways read the configuration afresh, build the message and end in Send. The HTTP
 * client, however, is created only in the constructor, so a key added later does not enable
 * sending. The mutex guards the task list and the stop flag, not the sending.
 */
#include "notify/notify_service.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "notify/messages.h"
#include "platform/httpclient/failure_words.h"
#include "platform/httpclient/httpclient.h"

namespace pos::notify {

namespace {

constexpr char kDefaultBaseURL[] = "https://api.resend.com";
constexpr auto kSendTimeout = std::chrono::seconds(30);

// Offering one byte less than the zeroed buffer keeps the text terminated. A failure gives an
// empty name, and the startup mail still goes out.
std::string HostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

Status NoClient() {
  return Fail("servicio de correo no disponible");
}

}  // namespace

// A blank variable counts as unset. Trailing slashes are dropped because Send appends "/emails" to
// the result.
std::string EmailAPIBaseURL() {
  const char* env = std::getenv("POS_EMAIL_API_BASE_URL");
  std::string url = env ? text::Trim(env) : "";
  if (url.empty()) url = kDefaultBaseURL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Held by pointer so its address stays fixed for the running thread while the vector grows.
struct NotifyService::Task {
  std::thread thread;
  std::atomic<bool> done{false};
};

NotifyService::NotifyService(ConfigSource config, std::string base_url)
    : config_(std::move(config)), base_url_(std::move(base_url)) {
  // Reads the member, since the parameter has already been moved from.
  auto cfg = config_ ? config_() : nullptr;
  if (cfg && !text::Trim(cfg->notify.api_key).empty()) {
    client_ = std::make_unique<httpclient::Client>();
  }
}

NotifyService::~NotifyService() {
  Shutdown();
}

void NotifyService::Shutdown() {
  std::vector<std::unique_ptr<Task>> tasks;
  {
    // Setting the flag and taking the list under one lock means no task can slip in between. The
    // joins come after the lock is released, so a late notice is refused at once instead of
    // waiting for a send. A second call finds an empty list.
    std::lock_guard lock(mu_);
    stopped_ = true;
    tasks.swap(tasks_);
  }
  for (auto& t : tasks) t->thread.join();
}

void NotifyService::ReapFinished() {
  // Under mu_: finished tasks are joined at once (their join does not wait).
  std::erase_if(tasks_, [](const std::unique_ptr<Task>& t) {
    if (!t->done.load()) return false;
    // Destroying a thread that was not joined would end the process, so the join must come before
    // the erase.
    t->thread.join();
    return true;
  });
}

void NotifyService::Background(std::string what, std::function<Status()> work) {
  std::lock_guard lock(mu_);
  if (stopped_) {
    log::Printf("[notify] {}: servicio detenido", what);
    return;
  }
  ReapFinished();
  auto task = std::make_unique<Task>();
  Task* raw = task.get();
  raw->thread = std::thread([raw, what = std::move(what), work = std::move(work)] {
    // An exception leaving the thread would end the process, so work has to report failure through
    // its Status.
    if (auto st = work(); !st) log::Printf("[notify] {}: {}", what, st.error().Message());
    // Comes last, because ReapFinished joins on this flag while holding the mutex.
    raw->done.store(true);
  });
  tasks_.push_back(std::move(task));
}

Status NotifyService::Send(const config::Config& cfg, const Message& message) {
  if (!client_) return NoClient();
  if (message.to.empty()) return Fail("sin destinatarios configurados");
  std::string sender = text::Trim(cfg.notify.sender_email);
  if (sender.empty()) return Fail("remitente de correo no configurado");

  json::Value body = json::Value::object();
  body["from"] = "Quelt (POS) <" + sender + ">";
  body["to"] = message.to;
  body["subject"] = message.subject;
  body["html"] = message.html;

  httpclient::Request req;
  req.method = "POST";
  req.url = base_url_ + "/emails";
  // The key comes from the current configuration, so a changed key applies from the next send.
  // Trimming keeps stray line breaks out of the header.
  req.headers = {{"Authorization", "Bearer " + text::Trim(cfg.notify.api_key)},
                 {"Content-Type", "application/json"}};
  req.body = json::Write(body);
  // Shutdown joins threads that may be inside a request, so a longer limit can also delay
  // stopping.
  req.timeout = kSendTimeout;
  auto res = client_->Do(req);
  if (!res) {
    // The test button shows this; the client's own text (method, address) is for the log.
    log::Printf("[notify] {}", res.error().Message());
    return Fail(Error("servicio de correo: " + httpclient::FailureWords(res.error()), res.error()));
  }
  if (res->status < 200 || res->status >= 300) {
    return Fail(fmt::format("servicio de correo: {}: {}", httpclient::StatusWords(res->status),
                            text::CutUTF8(res->body, 300)));
  }
  return {};
}

void NotifyService::NotifyStartup() {
  Background("error enviando correo de inicio", [this] {
    auto cfg = config_();
    if (!client_ || !cfg) return NoClient();
    return Send(*cfg, StartupMessage(*cfg, HostName(), Time::Now()));
  });
}

void NotifyService::NotifyShiftOpen(const service::ShiftOpenData& data) {
  // The data is copied because the job may run after the caller's object is gone.
  Background("error enviando correo de apertura", [this, data] {
    auto cfg = config_();
    if (!client_ || !cfg) return NoClient();
    return Send(*cfg, ShiftOpenMessage(*cfg, data));
  });
}

void NotifyService::NotifyShiftClose(std::shared_ptr<const service::ShiftReportData> report) {
  if (!report) return;
  // Sharing the pointer keeps the report alive until the mail is sent.
  Background("error enviando correo de cierre", [this, report] {
    auto cfg = config_();
    if (!client_ || !cfg) return NoClient();
    return Send(*cfg, ShiftCloseMessage(*cfg, *report));
  });
}

void NotifyService::NotifyLowFolios(const folio::CAF& range) {
  Background("error enviando alerta de folios", [this, range] {
    auto cfg = config_();
    if (!client_ || !cfg) return NoClient();
    return Send(*cfg, LowFolioMessage(*cfg, range));
  });
}

Status NotifyService::SendShiftCloseEmailNow(const service::ShiftReportData& report) {
  auto cfg = config_();
  if (!client_ || !cfg) return NoClient();
  return Send(*cfg, ShiftCloseMessage(*cfg, report));
}

Status NotifyService::SendInventoryCountEmail(const domain::InventoryCount* count,
                                              const std::vector<domain::InventoryCountItem>& items,
                                              std::string_view extra_recipient) {
  auto cfg = config_();
  if (!client_ || !cfg) return NoClient();
  if (count == nullptr) return Fail("conteo no disponible");
  return Send(*cfg, InventoryCountMessage(*cfg, *count, items, extra_recipient));
}

}  // namespace pos::notify
