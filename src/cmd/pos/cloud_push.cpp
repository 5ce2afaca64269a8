#include "cmd/pos/cloud_push.h"

#include "config/store.h"
#include "platform/db/pool.h"
#include "platform/httpclient/httpclient.h"
#include "repository/sqlite/outbox_repository.h"
#include "sync/cloud_syncer.h"

namespace pos::app {

CloudPushThread::CloudPushThread(std::shared_ptr<config::ConfigStore> store, const db::TxDB& tx,
                                 CancelToken& run)
    : run_(run) {
  // Always running: the push switched on in the console starts from its next tick, without a
  // restart.
  sync::CloudSyncerDeps deps;
  deps.outbox =
      std::make_shared<sync::OutboxPushQueue>(std::make_shared<sqlite::OutboxRepository>(tx));
  deps.config = [store] { return store->Current(); };
  deps.client = std::make_shared<httpclient::Client>();
  auto syncer = std::make_shared<sync::CloudSyncer>(std::move(deps));
  thread_ = std::thread([syncer, &run] { syncer->Start(run); });
}

void CloudPushThread::Stop() {
  if (!thread_.joinable()) return;
  run_.Cancel();
  thread_.join();
}

}  // namespace pos::app
