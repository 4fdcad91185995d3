#pragma once
// Keys of the stored session in the preferences store.
namespace orvo::keys {
inline constexpr const char *kAuthAlias = "orvo_auth_alias";
inline constexpr const char *kAuthUsername = "orvo_auth_username";
inline constexpr const char *kAuthPassword = "orvo_auth_password";
inline constexpr const char *kAuthDns = "orvo_auth_dns";
inline constexpr const char *kIsLoggedIn = "orvo_is_logged_in";
// The account's allowed_output_formats (a JSON list of texts); absent in
// sessions stored by earlier versions and when the portal sent none.
inline constexpr const char *kAuthAllowedOutputFormats = "orvo_auth_allowed_output_formats";
// The zone the portal keeps its clock in, as login learnt it from the
// answer's server_info: {"timezone":"Europe/Madrid"} or, when the portal
// names none (or its clock contradicts the name), {"utc_offset_seconds":3600}.
// Absent in sessions stored by earlier versions.
inline constexpr const char *kAuthTimeZone = "orvo_auth_time_zone";
// The category the home screen showed last, so the next start opens on it;
// it belongs to the session and goes with it at logout.
inline constexpr const char *kLastCategoryId = "orvo_last_category_id";
} // namespace orvo::keys
