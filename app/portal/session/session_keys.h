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
// The category the home screen showed last, so the next start opens on it;
// it belongs to the session and goes with it at logout.
inline constexpr const char *kLastCategoryId = "orvo_last_category_id";
// The key the account in use files its own data under (favourites, recent
// channels, track choices); absent in sessions of earlier versions, whose
// key is worked out from the server address and the user name.
inline constexpr const char *kAccountKey = "orvo_account_key";

// Every key above belongs to the session of the account in use: switching
// accounts puts the other account's values in their place.
inline constexpr const char *kSessionKeys[] = {kAuthAlias, kAuthUsername, kAuthPassword, kAuthDns, kIsLoggedIn,
                                               kAuthAllowedOutputFormats, kLastCategoryId, kAccountKey};

// Every account the user added ("Cuentas"), as a JSON list of objects
// written by the accounts layer, and the identifier of the one in use (the
// last one used, which opens at start).
inline constexpr const char *kAccounts = "orvo_accounts";
inline constexpr const char *kCurrentAccount = "orvo_current_account";

// Data kept per account, under the prefix followed by the account's key
// (stored_session::accountKey): the favourite channels and the recently
// watched ones. They belong to the account, not to the session: logout
// leaves them, and the next login to the same account finds them.
inline constexpr const char *kFavouritesPrefix = "orvo_favourites_";
inline constexpr const char *kRecentChannelsPrefix = "orvo_recent_channels_";
} // namespace orvo::keys
