// The updater over TLS: a server whose certificate nobody vouches for is refused.
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "crypto/crypto.h"
#include "fake_publisher.h"
#include "platform/update/install.h"
#include "platform/update/manifest.h"

namespace pos::update {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Writes a self-signed certificate for 127.0.0.1 and its key as PEM files.
bool WriteSelfSigned(const std::string& cert_path, const std::string& key_path) {
  // Both objects are released at the end on every path; the OpenSSL free functions accept null, so
  // a failed allocation needs no branch of its own.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key != nullptr && cert != nullptr;
  if (ok) {
    // The field counts from zero, so 2 means X.509 version 3, the one that allows the extension
    // added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until an hour from now, so the dates cannot be what fails the check.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    // The address itself is named, so only the missing trust can fail the check.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    ok = san != nullptr && X509_add_ext(cert, san, -1) == 1;
    X509_EXTENSION_free(san);
    // Signing comes last because the signature covers everything set before it. X509_sign returns
    // the signature's length, hence the comparison with zero.
    ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
  }
  if (ok) {
    FILE* c = std::fopen(cert_path.c_str(), "w");
    FILE* k = std::fopen(key_path.c_str(), "w");
    ok = c && k && PEM_write_X509(c, cert) == 1 &&
         PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Closing also flushes the PEM text, which must be on disk before the server loads it.
    if (c) std::fclose(c);
    if (k) std::fclose(k);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteSelfSigned(dir.File("cert.pem"), dir.File("key.pem")));
    server = std::make_unique<httplib::SSLServer>(dir.File("cert.pem").c_str(),
                                                  dir.File("key.pem").c_str());
    ASSERT_TRUE(server->is_valid());
    // The handler reads base when a request arrives. That is sound because base is set before the
    // listening thread starts and is not changed afterwards.
    server->Get("/manifest.json", [this](const httplib::Request&, httplib::Response& res) {
      hits.fetch_add(1);
      res.set_content(R"({"version":"v2","url":")" + base + R"(/pos.bin","sha256":")" +
                          crypto::Sha256Hex("new build") + R"("})",
                      "application/json");
    });
    server->Get("/pos.bin", [this](const httplib::Request&, httplib::Response& res) {
      hits.fetch_add(1);
      res.set_content("new build", "application/octet-stream");
    });
    // The system picks a free port, so the address is known only after binding.
    const int port = server->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    base = "https://127.0.0.1:" + std::to_string(port);
    thread = std::thread([this] { server->listen_after_bind(); });
  }
  void TearDown() override {
    // If an assertion in SetUp failed, the thread was never started and there is nothing to stop.
    if (!thread.joinable()) return;
    // Waits up to about five seconds for the listening loop: a stop() that comes before it runs
    // may have no effect, and join() would then hang.
    for (int i = 0; i < 5000 && !server->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server->stop();
    thread.join();
  }

  TempDir dir;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  std::string base;
  // Atomic because the handlers count on the server's threads while the test reads.
  std::atomic<int> hits{0};
};

TEST_F(TlsTest, UntrustedCertificateIsRefused) {
  // The peer itself answers: a client that skips the check reads the manifest.
  httpclient::Client lax(httpclient::Client::Options{.verify_tls = false});
  auto seen = Fetch(lax, base + "/manifest.json");
  ASSERT_TRUE(seen) << seen.error().Message();
  ASSERT_EQ(hits.load(), 1);

  httpclient::Client client;
  auto m = Fetch(client, base + "/manifest.json");
  EXPECT_FALSE(m);

  const std::string exe = dir.File("pos");
  WriteFile(exe, "old build", 0755);
  ApplyOptions options;
  options.exe_path = exe;
  // The manifest obtained by the lax client is complete and its digest matches the served bytes,
  // so the download can fail only on the connection.
  auto st = Apply(client, *seen, options);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("descargando " + base + "/pos.bin: "))
      << st.error().Message();
  EXPECT_EQ(ReadFile(exe), "old build");
  EXPECT_FALSE(FileExists(exe + ".new"));
  EXPECT_EQ(hits.load(), 1);  // no request got through the refused handshakes
}

}  // namespace
}  // namespace pos::update
