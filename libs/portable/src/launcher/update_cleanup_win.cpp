// SCAFFOLD: replaced by the real cleanup.
#include "launcher/update_cleanup_win.h"

namespace korvalin {
void schedule_verified_update_cleanup() {}
}  // namespace korvalin
