/*
 * Keeps one process-wide atomic count, raised and lowered as VaultWork objects come and go.
 */
#include "auth/vault_work.h"

#include <atomic>

namespace talvenne::auth {
namespace {

std::atomic<int> under_way{0};

}  // namespace

VaultWork::VaultWork() { under_way.fetch_add(1); }
VaultWork::~VaultWork() { under_way.fetch_sub(1); }

bool vault_work_under_way() { return under_way.load() > 0; }

}  // namespace talvenne::auth
