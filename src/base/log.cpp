/*
 * Sends messages through one process-wide spdlog logger, which starts on standard error. Writers
 * copy its shared_ptr under a mutex and log after releasing it, so a logger replaced meanwhile
 * lives until their call ends. Switching output swaps in a whole new logger; a capture keeps the
 * previous one and puts it back.
 */
#include "base/log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

namespace pos::log {

namespace {

constexpr const char* kPattern = "%Y/%m/%d %H:%M:%S %v";

std::mutex& LoggerMutex() {
  static std::mutex m;
  return m;
}

// Callers must hold LoggerMutex() while they use the returned reference, since Set assigns through
// it.
std::shared_ptr<spdlog::logger>& Current() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>("pos",
                                              std::make_shared<spdlog::sinks::stderr_sink_mt>());
    l->set_pattern(kPattern);
    l->flush_on(spdlog::level::trace);
    return l;
  }();
  return logger;
}

std::shared_ptr<spdlog::logger> Get() {
  std::lock_guard lock(LoggerMutex());
  return Current();
}

void Set(std::shared_ptr<spdlog::logger> l) {
  // Pattern and flush level are set before the swap, so no line goes out through a new logger in
  // spdlog's default format.
  l->set_pattern(kPattern);
  l->flush_on(spdlog::level::trace);
  std::lock_guard lock(LoggerMutex());
  Current() = std::move(l);
}

}  // namespace

void Print(std::string_view message) {
  // spdlog ends each line itself; only one break is dropped, so "a\n\n" still logs an empty line
  // after "a".
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  // Outside text goes in as an argument, never as the format.
  Get()->info("{}", message);
}

void Fatal(std::string_view message) {
  Print(message);
  Get()->flush();
  std::exit(1);
}

bool UseFile(const std::string& path) {
  try {
    // The sink opens the file in its constructor, so a failure throws before Set runs and the
    // current logger stays.
    Set(std::make_shared<spdlog::logger>(
        "pos", std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, false)));
    return true;
  } catch (const spdlog::spdlog_ex&) {
    return false;
  }
}

void UseStderr() {
  Set(std::make_shared<spdlog::logger>("pos", std::make_shared<spdlog::sinks::stderr_sink_mt>()));
}

struct Capture::State {
  std::shared_ptr<spdlog::logger> previous;
  std::shared_ptr<std::ostringstream> stream = std::make_shared<std::ostringstream>();
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
};

Capture::Capture() : state_(std::make_unique<State>()) {
  state_->previous = Get();
  state_->sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*state_->stream, true);
  Set(std::make_shared<spdlog::logger>("pos", state_->sink));
}

// Nested captures must end in reverse order, or a finished capture's logger would be put back.
Capture::~Capture() { Set(state_->previous); }

std::string Capture::Text() const {
  state_->sink->flush();
  // The sink writes under its own mutex; reading the stream while it may write needs it too.
  auto l = Get();
  l->flush();
  return state_->stream->str();
}

}  // namespace pos::log
