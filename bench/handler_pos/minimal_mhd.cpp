#include "minimal_mhd.h"

#include <microhttpd.h>

#include <cstdlib>

namespace pos::bench {

namespace {

// The same bytes as the till's trivial route: "ok" as sniffed plain text.
constexpr char kBody[] = "ok";

MHD_Result Answer(void*, MHD_Connection* conn, const char*, const char*, const char*, const char*,
                  size_t*, void** con_cls) {
  if (*con_cls == nullptr) {  // the head: wait for the (empty) body
    *con_cls = conn;
    return MHD_YES;
  }
  MHD_Response* resp = MHD_create_response_from_buffer(sizeof kBody - 1, const_cast<char*>(kBody),
                                                       MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(resp, "Content-Type", "text/plain; charset=utf-8");
  MHD_Result rc = MHD_queue_response(conn, 200, resp);
  MHD_destroy_response(resp);
  return rc;
}

}  // namespace

MinimalMHD::MinimalMHD() {
  // The till's threading mode: four polling threads on epoll, suspend and resume allowed.
  daemon_ = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr,
      nullptr, &Answer, nullptr, MHD_OPTION_THREAD_POOL_SIZE, 4u, MHD_OPTION_END);
  if (!daemon_) std::abort();
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : 0;
}

MinimalMHD::~MinimalMHD() {
  MHD_stop_daemon(daemon_);
}

}  // namespace pos::bench
