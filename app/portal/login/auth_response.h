#pragma once
// The portal's login answer. JSON values keep their exact kinds here: whether
// `auth` is the integer 1, the text "1", true or the real 1.0 decides a login.
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <limits>
#include <memory>
#include <optional>

namespace orvo {

// Parts of the answer are held by reference into the parsed document, never
// copied: an answer may be as large as the HTTP client's cap.
using JsonRef = std::shared_ptr<const nlohmann::json>;

struct UserInfo {
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> status;
    std::optional<QString> expDate;
    std::optional<qint64> activeCons;
    std::optional<qint64> maxConnections;
    // `allowed_output_formats`: the stream formats the account may use
    // ("ts", "m3u8", ...); none when absent or of no usable kind.
    std::optional<QStringList> allowedOutputFormats;
    JsonRef raw;

    static UserInfo fromJson(JsonRef json);
    // Integers as they are, decimal texts parsed; anything else gives none.
    static std::optional<qint64> integerFrom(const nlohmann::json *value);
};

struct AuthResponse {
    int auth = 0;
    JsonRef userInfoJson; // null: none
    std::optional<UserInfo> userInfo;

    // `document` must hold an object; the result shares it.
    static AuthResponse fromJson(JsonRef document);
    static AuthResponse fromJson(const nlohmann::json &json);
};

} // namespace orvo
