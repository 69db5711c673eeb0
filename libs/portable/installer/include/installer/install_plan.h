// What the installer takes from the plan of a launcher run (the launcher's RunPlan holds one).
// Plain data, no Win32 type.
#pragma once

namespace korvalin {

struct InstallPlan {
  bool force_full = false;      // install afresh whatever meta.toml says, and record stamp 0
  bool splash_allowed = false;  // a full install shows the splash (the run has no user arguments)
};

}  // namespace korvalin
