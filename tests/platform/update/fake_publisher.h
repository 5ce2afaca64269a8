#pragma once
// A publisher of builds on 127.0.0.1 for the updater's tests: a manifest, the build itself and
// a few broken ways of serving it. Also a temporary folder holding a dummy executable and a
// clock the test moves by hand.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/time.h"
#include "fakes/fake_http_server.h"
#include "support/temp_dir.h"

namespace pos::update::testing {

class FakePublisher {
 public:
  // Routes: /manifest.json, /pos.bin (with its length), /pos-chunked (no length), /pos-cut
  // (declares the length, sends half, then drops the connection), /pos-stall (sends a little,
  // then nothing until released), /moved (302 to /pos.bin), /manifest-moved (301 to
  // manifest.json), /moved-out (302 to a plain http
  // host elsewhere), /missing (404).
  FakePublisher();
  ~FakePublisher();

  void SetManifest(std::string body);
  void SetBinary(std::string bytes);
  // A manifest for `version` pointing at `path` on this server, with the binary's digest and
  // `size` (-1: the binary's own size; 0: left out).
  std::string ManifestFor(const std::string& version, const std::string& path = "/pos.bin",
                          int64_t size = -1) const;
  // SetManifest(ManifestFor(...)).
  void Publish(const std::string& version, const std::string& path = "/pos.bin", int64_t size = -1);

  std::string URL(const std::string& path) const { return http_.BaseURL() + path; }
  size_t Hits(const std::string& path) const { return http_.RequestsTo(path).size(); }
  fakes::FakeHttpServer& http() { return http_; }
  std::string Binary() const;
  // True once /pos-stall has sent its first bytes.
  bool StallStarted() const { return stall_started_.load(); }

 private:
  fakes::FakeHttpServer http_;
  mutable std::mutex mu_;
  std::string manifest_;
  std::string binary_;
  std::atomic<bool> released_{false};
  std::atomic<bool> stall_started_{false};
};

// A fresh folder under /tmp (never memory-backed: the installer tests run what they write),
// removed with everything in it.
class TempDir : public ::pos::testing::TempDir {
 public:
  TempDir() : ::pos::testing::TempDir("pos-update-test", "/tmp") {}
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data, unsigned mode = 0755);
bool FileExists(const std::string& path);
unsigned FileMode(const std::string& path);

// A clock for the manager: starts at a fixed instant and moves only when told.
class FakeClock {
 public:
  Time Now() const;
  void Advance(Duration d);

 private:
  mutable std::mutex mu_;
  Time now_ = Time::FromUnix(1'800'000'000);
};

}  // namespace pos::update::testing
