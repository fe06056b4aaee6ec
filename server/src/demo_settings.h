#pragma once

#include <string_view>

namespace varn::server {

// The demo's fixed values, in one place: the run script prints what `seed-demo` reports, and the
// tests sign in with these. The password is public by design; it guards demo data only.
inline constexpr std::string_view demo_email = "demo@ombrel.example";
inline constexpr std::string_view demo_password = "varn-demo-2026";
inline constexpr std::string_view demo_display_name = "Demo Listener";
inline constexpr std::string_view demo_vendor = "Ombrel";

// The demo's hub release: newer than the hub's own version, so the app shows its update banner.
inline constexpr std::string_view demo_release_version = "0.3.0";
inline constexpr std::string_view demo_release_url = "https://ombrel.example/hub/download/0.3.0";

} // namespace varn::server
