/*
 * Serves a manifest and a build over a local HTTP server, with extra routes that redirect, stall
 * or break off. The manifest and the binary sit behind one mutex, because the server's handlers
 * read them while the test may replace them. The routes are set up before the server starts, and
 * the destructor frees a stalled handler before stopping it. The file helpers and the hand-moved
 * clock complete the tools the updater's tests share.
 */
#include "fake_publisher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "crypto/crypto.h"

namespace pos::update::testing {

FakePublisher::FakePublisher() {
  // The literal is split because a hex escape takes every hex digit that follows, and the E of ELF
  // is one. The whole build is 1 + 14 + 100000 = 100015 bytes.
  binary_ =
      "\x7f"
      "ELF new build " +
      std::string(100000, 'n');
  auto& s = http_;
  s.Get("/manifest.json", [this](const httplib::Request&, httplib::Response& res) {
    // Locks here because `manifest_` is read directly; the build's routes go through `Binary()`,
    // which takes the same non-recursive mutex itself.
    std::lock_guard lock(mu_);
    res.set_content(manifest_, "application/json");
  });
  s.Get("/pos.bin", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(Binary(), "application/octet-stream");
  });
  s.Get("/pos-chunked", [this](const httplib::Request&, httplib::Response& res) {
    // The provider runs after this handler has returned, so it shares ownership of its own copy. A
    // `SetBinary` during the transfer cannot mix two builds.
    auto data = std::make_shared<std::string>(Binary());
    res.set_chunked_content_provider(
        "application/octet-stream", [data](size_t offset, httplib::DataSink& sink) {
          if (offset >= data->size()) {
            sink.done();
            return true;
          }
          // 100015 bytes go out as 12 pieces of 8192 and a last one of 1711; the next call finds
          // the offset at the end and finishes the response.
          const size_t n = std::min<size_t>(8192, data->size() - offset);
          return sink.write(data->data() + offset, n);
        });
  });
  s.Get("/pos-cut", [this](const httplib::Request&, httplib::Response& res) {
    auto data = std::make_shared<std::string>(Binary());
    res.set_content_provider(data->size(), "application/octet-stream",
                             [data](size_t offset, size_t, httplib::DataSink& sink) {
                               // The first call sends 100015 / 2 = 50007 bytes; the next arrives
                               // with offset 50007 and returns false, well short of the declared
                               // length.
                               if (offset >= data->size() / 2) return false;  // drop the link
                               return sink.write(data->data(), data->size() / 2);
                             });
  });
  s.Get("/pos-stall", [this](const httplib::Request&, httplib::Response& res) {
    auto data = std::make_shared<std::string>(Binary());
    res.set_content_provider(data->size(), "application/octet-stream",
                             [this, data](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) {
                                 const bool ok = sink.write(data->data(), 1000);
                                 // Set after the write, so a test that sees the flag knows the
                                 // transfer is already under way.
                                 stall_started_.store(true);
                                 return ok;
                               }
                               // Holds the connection open without data until the publisher is
                               // destroyed or the client goes away, whichever comes first.
                               while (!released_.load() && sink.is_writable()) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
                               }
                               return false;
                             });
  });
  s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/pos.bin");
  });
  s.Get("/manifest-moved", [](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    // Relative on purpose: resolved against /manifest-moved it gives /manifest.json, so the client
    // has to handle a Location without a leading slash.
    res.set_header("Location", "manifest.json");
  });
  s.Get("/moved-out", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "http://updates.example.com/pos.bin");
  });
  s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not found", "text/plain");
  });
  if (!http_.Start()) throw std::runtime_error("fake publisher: no port");
}

FakePublisher::~FakePublisher() {
  // Comes before `Stop` so that a handler still waiting in /pos-stall can return while the server
  // shuts down.
  released_.store(true);
  http_.Stop();
}

void FakePublisher::SetManifest(std::string body) {
  std::lock_guard lock(mu_);
  manifest_ = std::move(body);
}

void FakePublisher::SetBinary(std::string bytes) {
  std::lock_guard lock(mu_);
  binary_ = std::move(bytes);
}

std::string FakePublisher::Binary() const {
  std::lock_guard lock(mu_);
  return binary_;
}

std::string FakePublisher::ManifestFor(const std::string& version, const std::string& path,
                                       int64_t size) const {
  // One copy serves both the length and the digest, so they describe the same bytes even if the
  // binary is replaced meanwhile.
  const std::string bin = Binary();
  const int64_t declared = size < 0 ? static_cast<int64_t>(bin.size()) : size;
  // The field brings its own leading comma, so leaving it out keeps the JSON valid. An empty
  // binary with size -1 also ends up without the field.
  std::string size_field = declared == 0 ? "" : fmt::format(R"(,"size":{})", declared);
  return fmt::format(R"({{"version":"{}","channel":"production","url":"{}","sha256":"{}"{},)"
                     R"("published_at":"2026-07-03"}})",
                     version, URL(path), crypto::Sha256Hex(bin), size_field);
}

void FakePublisher::Publish(const std::string& version, const std::string& path, int64_t size) {
  SetManifest(ManifestFor(version, path, size));
}

std::string ReadFile(const std::string& path) {
  // A missing file reads as an empty string; use `FileExists` to tell the two apart.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The mode is set by a separate chmod because the umask narrows a new file's mode and an existing
// file keeps the one it had. The inner block closes the stream first, so the data is written out
// by then.
void WriteFile(const std::string& path, const std::string& data, unsigned mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
  }
  ::chmod(path.c_str(), mode);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // Uses lstat, so a symbolic link counts as existing even when its target is gone.
  return ::lstat(path.c_str(), &st) == 0;
}

unsigned FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Drops the file type bits: 0100755 becomes 0755. A result of 0 can also mean that the file
  // could not be examined.
  return st.st_mode & 07777;
}

Time FakeClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void FakeClock::Advance(Duration d) {
  std::lock_guard lock(mu_);
  now_ = now_.Add(d);
}

}  // namespace pos::update::testing
