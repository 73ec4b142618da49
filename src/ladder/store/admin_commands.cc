// Stub bodies: the admin commands land with the store's rules.
#include "ladder/store/admin_commands.h"

#include "ladder/store/store_failure.h"

namespace slotladder {

namespace {
[[noreturn]] void pending() { throw StoreFailure(StoreFailure::Kind::invalid, "not built yet"); }
}  // namespace

std::string database_url(const AdminTarget&) { pending(); }
std::string admin_token(const AdminTarget&, Role, const std::string&) { pending(); }
std::string admin_retire(const AdminTarget&, const std::string&) { pending(); }
std::string admin_freeze(const AdminTarget&, const std::vector<std::string>&, int) { pending(); }
std::string admin_recompute(const AdminTarget&) { pending(); }
void admin_export(const AdminTarget&, std::ostream&) { pending(); }
std::string admin_purge(const AdminTarget&, const RetentionConfig&) { pending(); }

}  // namespace slotladder
