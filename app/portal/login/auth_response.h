#pragma once
// The portal's login answer. JSON values keep their exact kinds here: whether
// `auth` is the integer 1, the text "1", true or the real 1.0 decides a login.
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <limits>
#include <optional>

namespace orvo {

// The text form of a JSON value as the portal's answers are compared and
// logged: texts as they are, integers in decimal, reals with their fraction
// ("1.0"), true/false, null as "null", lists and objects as JSON.
QString jsonTextForm(const nlohmann::json &value);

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
    nlohmann::json raw;

    static UserInfo fromJson(const nlohmann::json &json);
    // Integers as they are, decimal texts parsed; anything else gives none.
    static std::optional<qint64> _parseInt(const nlohmann::json *value);
};

struct AuthResponse {
    int auth = 0;
    std::optional<nlohmann::json> userInfoJson;
    std::optional<UserInfo> userInfo;

    // `json` must be an object.
    static AuthResponse fromJson(const nlohmann::json &json);
};

} // namespace orvo
