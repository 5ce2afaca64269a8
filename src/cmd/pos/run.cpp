#include "cmd/pos/run.h"

#include <atomic>
#include <thread>

#include <fmt/core.h>

#include "base/log.h"
#include "base/text.h"
#include "buildinfo/buildinfo.h"
#include "cmd/pos/banner.h"
#include "cmd/pos/browser_open.h"
#include "cmd/pos/cloud_push.h"
#include "cmd/pos/process_state.h"
#include "cmd/pos/service_identity.h"
#include "cmd/pos/start_refusal.h"
#include "config/assistants.h"
#include "config/store.h"
#include "config/tema.h"
#include "modules/app/app_modules.h"
#include "modules/http/http_modules.h"
#include "notify/notify_service.h"
#include "platform/db/legacy.h"
#include "platform/db/migrate.h"
#include "platform/db/pool.h"
#include "platform/db/seed.h"
#include "platform/service/process.h"
#include "platform/service/signals.h"
#include "platform/update/host.h"
#include "platform/update/install.h"
#include "platform/update/manager.h"
#include "repository/sqlite/open_shift_query.h"
#include "server/server.h"
#include "service/dump/stored_catalog.h"
#include "service/dump/stored_sales.h"
#include "service/dump/text_cells.h"

namespace pos::app {

namespace {

constexpr char kPaperCutDefault[] = "1D 56 42 00";
constexpr char kCashDrawerDefault[] = "1B 70 00 19 FA";

// Closes both pools when the run returns: master data first, then transactions.
struct DatabaseCloser {
  std::shared_ptr<db::TxDB> tx;
  std::shared_ptr<db::MtDB> mt;
  ~DatabaseCloser() {
    if (mt) mt->Close();
    if (tx) tx->Close();
  }
};

// Waits for a signal or the run's cancellation, whichever comes first.
void WaitForEnd(checkout::CancelToken& run, bool watch_signals) {
  while (!run.Cancelled()) {
    if (watch_signals) {
      if (platform::WaitTerminationSignal(std::chrono::milliseconds(200))) {
        log::Print("Shutting down...");
        return;
      }
    } else {
      run.WaitFor(std::chrono::milliseconds(500));
    }
  }
}

}  // namespace

bool ApplyPrintingDefaults(config::Config& cfg,
                           const std::function<Result<std::string>()>& default_printer) {
  bool changed = false;
  if (default_printer && text::TrimSpace(cfg.printing.receipt_printer).empty()) {
    auto name = default_printer();
    if (!name) {
      log::Printf("Auto-deteccion de impresora: {}", name.error().Message());
    } else if (name->empty()) {
      log::Print("Auto-deteccion de impresora: no hay impresora predeterminada en el sistema");
    } else {
      cfg.printing.receipt_printer = *name;
      cfg.printing.enabled = true;
      log::Printf("Impresora por defecto detectada: {}", text::Quote(*name));
      changed = true;
    }
  }
  if (text::TrimSpace(cfg.printing.paper_cut_cmd).empty()) {
    cfg.printing.paper_cut_cmd = kPaperCutDefault;
    log::Printf("Comando de corte ESC/POS por defecto aplicado: {}", kPaperCutDefault);
    changed = true;
  }
  if (text::TrimSpace(cfg.printing.cash_drawer_cmd).empty()) {
    cfg.printing.cash_drawer_cmd = kCashDrawerDefault;
    log::Printf("Comando de gaveta ESC/POS por defecto aplicado: {}", kCashDrawerDefault);
    changed = true;
  }
  return changed;
}

platform::SystemControl NewSystemControl(checkout::CancelToken& run,
                                         platform::ServicePlatform* service_platform) {
  platform::SystemControl control;
  control.Restart = [&run] {
    log::Print("[system] Reinicio solicitado desde el admin");
    RestartRequested().store(true);
    run.Cancel();
  };
  control.Stop = [&run, service_platform] {
    log::Print("[system] Detención solicitada desde el admin");
    if (RunningAsService() && service_platform) {
      // The service ends through its own stop request, with exit code 0.
      service_platform->RequestStop(kServiceName);
      return;
    }
    run.Cancel();
  };
  return control;
}

RunOutcome RunPOS(checkout::CancelToken& run, const RunOptions& options) {
  RunOutcome outcome;
  update::CleanupOldBinary();

  auto loaded = config::Load(config::kSetupFile);
  // Its refusals name the file and the field, and say what to do.
  if (!loaded) log::Fatalf("Error: {}", loaded.error().Message());
  config::Config cfg = std::move(*loaded);

  if (ApplyPrintingDefaults(cfg, options.default_printer)) {
    if (auto st = config::Save(config::kSetupFile, &cfg); !st) {
      log::Printf("No se pudo persistir configuracion de impresion: {}", st.error().Message());
    }
  }
  auto store = std::make_shared<config::ConfigStore>(cfg, config::kSetupFile);

  DatabaseCloser dbs;
  auto tx = db::OpenTxDB(cfg.local.ResolvedTxDBPath());
  if (!tx) {
    log::Fatalf("Error: no se pudo abrir la base de datos de ventas {}: {}",
                cfg.local.ResolvedTxDBPath(), tx.error().Message());
  }
  dbs.tx = std::make_shared<db::TxDB>(std::move(*tx));
  auto mt = db::OpenMtDB(cfg.local.ResolvedMtDBPath());
  if (!mt) {
    log::Fatalf("Error: no se pudo abrir la base de datos de productos {}: {}",
                cfg.local.ResolvedMtDBPath(), mt.error().Message());
  }
  dbs.mt = std::make_shared<db::MtDB>(std::move(*mt));

  if (auto st = db::MigrateMt(*dbs.mt); !st) {
    log::Fatalf("Error: no se pudo actualizar la base de datos de productos {}: {}",
                cfg.local.ResolvedMtDBPath(), st.error().Message());
  }
  if (auto st = db::MigrateTx(*dbs.tx, cfg.dte.tipo_dte); !st) {
    log::Fatalf("Error: no se pudo actualizar la base de datos de ventas {}: {}",
                cfg.local.ResolvedTxDBPath(), st.error().Message());
  }

  // An earlier installation's sales come in only as the till's checkout writes them, its
  // products only as the till can sell them; the columns its file lacks are not held against it.
  const db::LegacySalesCheck check_sales = [](db::Conn& c, const db::MissingColumns& missing) {
    if (auto st = dump::CheckStoredSales(c, &missing); !st) return st;
    return dump::CheckStoredTexts(c);
  };
  const db::LegacyMasterCheck check_master = [](db::Conn& c) {
    return dump::CheckStoredCatalog(c);
  };
  if (auto imported =
          db::MaybeMigrateLegacy(cfg.local.db_path, *dbs.tx, *dbs.mt, check_sales, check_master);
      !imported) {
    // Going on would seed both databases, and a file that was refused would then never come
    // in, even once mended: the shop's catalogue and history would be lost on the upgrade.
    log::Fatalf(
        "Error: la base de datos anterior {} no se importó y nada cambió ({}). Corrija ese "
        "archivo, o muévalo fuera de la carpeta para iniciar sin él; el próximo inicio "
        "intentará importarlo de nuevo.",
        cfg.local.db_path, imported.error().Message());
  } else if (*imported) {
    log::Printf("Migración one-shot completada: {} -> {} + {}", cfg.local.db_path,
                cfg.local.ResolvedMtDBPath(), cfg.local.ResolvedTxDBPath());
  }

  const db::SeedSettings seed = appmodules::SeedSettingsFrom(cfg);
  if (auto st = db::SeedOperationalData(*dbs.mt, &seed); !st) {
    log::Printf("Warning: operational seed error: {}", st.error().Message());
  }
  if (cfg.local.seed_demo_data) {
    if (auto st = db::SeedDemoData(*dbs.mt, &seed); !st) {
      log::Printf("Warning: seed data error: {}", st.error().Message());
    }
  }
  if (cfg.local.seed_initial_data) {
    if (auto st = db::SeedInitialData(*dbs.mt); !st) {
      log::Printf("Warning: initial seed error: {}", st.error().Message());
    }
  }

  auto theme = std::make_shared<config::TemaConfig>(config::LoadTema(config::kTemaFile));

  update::ManagerOptions update_options;
  update_options.current_version = buildinfo::Get().version;
  update_options.settings = [store] { return update::SettingsFrom(*store->Current()); };
  std::shared_ptr<const domain::OpenShiftQuery> open_shifts;
  if (dbs.tx && *dbs.tx) open_shifts = std::make_shared<sqlite::OpenShiftQuery>(*dbs.tx);
  update_options.busy = [open_shifts] { return update::HasOpenShift(open_shifts.get()); };
  update_options.restart = [&run] {
    RestartRequested().store(true);
    run.Cancel();
  };
  auto updater = std::make_shared<update::Manager>(std::move(update_options));
  auto system =
      std::make_shared<platform::SystemControl>(NewSystemControl(run, options.service_platform));

  auto registry = std::make_shared<module::Registry>();
  appmodules::SharedObjects shared{
      store,
      theme,
      updater,
      system,
      dbs.tx,
      dbs.mt,
      std::make_shared<config::AssistantsStore>(config::LoadAssistants(config::kAssistantsFile),
                                                config::kAssistantsFile),
      std::make_shared<Republisher>(),
  };
  std::unique_ptr<server::Server> srv;
  {
    auto st = appmodules::ProvideSharedObjects(*registry, shared);
    if (!st) log::Fatalf("Error: no se pudo iniciar: {}", StartRefusal(st.error()));
    auto app = appmodules::AppModules();
    auto http = httpmodules::HTTPModules();
    auto created = server::Server::New(registry, app, http);
    // A side file the owner must mend (caf.json) is named in the owner's words alone.
    if (!created) log::Fatalf("Error: no se pudo iniciar: {}", StartRefusal(created.error()));
    srv = std::move(*created);
  }

  // Bound first: the banner says the service is ready only once it can take requests.
  auto now = store->Current();
  auto bound = srv->Listen(now->server.host, now->server.port);
  if (bound) PrintStartupBanner(*store->Current());

  std::atomic<bool> stopping{false};
  std::atomic<bool> serve_failed{false};
  std::thread serving([&] {
    Status st = bound ? srv->Serve() : Status(std::unexpected(bound.error()));
    // A stop that was asked for is not an error. A port that cannot be had is a start refused
    // in the owner's words.
    if (!stopping.load()) {
      serve_failed.store(true);
      if (!st && st.error().Is(ErrForOwner())) {
        log::Printf("Error: {}", OwnerMessage(st.error()));
      } else {
        log::Printf("Server error: {}", st ? "http: Server closed" : st.error().Message());
      }
    }
    run.Cancel();
  });

  // The cloud push starts once the server is serving (a till that could not bind has no run
  // to push for). The start-up notice follows; its sender joins at the end of the run.
  std::unique_ptr<CloudPushThread> cloud_push;
  if (bound) cloud_push = std::make_unique<CloudPushThread>(store, *dbs.tx, run);
  notify::NotifyService startup_notice([store] { return store->Current(); },
                                       notify::EmailAPIBaseURL());
  if (bound) startup_notice.NotifyStartup();
  // The update loop itself keeps to its settings and to development builds.
  update::LoopThread update_loop(*updater, run);
  std::thread browser = MaybeOpenBrowser(run, *store->Current());

  WaitForEnd(run, options.watch_signals);

  stopping.store(true);
  if (auto st = srv->Shutdown(); !st) log::Printf("Shutdown error: {}", st.error().Message());
  serving.join();
  outcome.serve_failed = serve_failed.load();
  if (browser.joinable()) browser.join();
  update_loop.Stop();
  // Before the databases close: the push holds the transaction database.
  cloud_push.reset();

  MaybeRelaunchAfterUpdate(options.service_platform);
  srv.reset();
  registry.reset();
  return outcome;
}

void MaybeRelaunchAfterUpdate(platform::ServicePlatform* service_platform) {
  if (!RestartRequested().load()) return;
  if (RunningAsService()) {
    if (service_platform) service_platform->RequestRestart(kServiceName);
    return;
  }
  // The path this process started from, which now holds the installed build.
  auto exe = platform::ExecutablePath();
  if (!exe) {
    log::Printf("[update] No se pudo resolver el ejecutable para reiniciar: {}",
                exe.error().Message());
    return;
  }
  std::vector<std::string> argv = CommandLineWords();
  argv.insert(argv.begin(), *exe);
  auto pid = platform::StartDetached(argv, true);
  if (!pid) {
    log::Printf("[update] No se pudo relanzar el proceso: {}", pid.error().Message());
    return;
  }
  log::Printf("[update] Nuevo proceso lanzado (pid {})", *pid);
}

}  // namespace pos::app
