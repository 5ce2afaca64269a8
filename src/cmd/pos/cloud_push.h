#pragma once
// The till's cloud push for one run: started after the server is serving and ended with the run;
// it pushes while `cloud.enabled` is on and `cloud.endpoint` is not blank, as they are now.
#include <memory>
#include <thread>

#include "base/cancel.h"

namespace pos::config {
class ConfigStore;
}  // namespace pos::config
namespace pos::db {
class TxDB;
}  // namespace pos::db

namespace pos::app {

class CloudPushThread {
 public:
  // Starts the push loop, which follows the live settings.
  CloudPushThread(std::shared_ptr<config::ConfigStore> store, const db::TxDB& tx, CancelToken& run);
  CloudPushThread(const CloudPushThread&) = delete;
  CloudPushThread& operator=(const CloudPushThread&) = delete;
  ~CloudPushThread() { Stop(); }
  // Cancels the run (shared by every task of it) and waits for the push to end; a request in
  // flight ends within about a second and its event stays pending.
  void Stop();

 private:
  CancelToken& run_;
  std::thread thread_;
};

}  // namespace pos::app
