#pragma once
// The storage layer in one include: connections, statements, transactions, the pool and the
// two database handles.
#include "platform/db/conn.h"  // IWYU pragma: export
#include "platform/db/pool.h"  // IWYU pragma: export
