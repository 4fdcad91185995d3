#include "portal/login/auth_response.h"

#include "core/platform/bounded_json.h"

namespace orvo {

namespace {

std::optional<QString> textMember(const nlohmann::json &object, const char *name)
{
    if (const nlohmann::json *v = jsonMember(object, name))
        return jsonTextForm(*v);
    return std::nullopt;
}

// A list keeps its texts; a text is read as a comma-separated list.
std::optional<QStringList> formatList(const nlohmann::json *value)
{
    if (!value)
        return std::nullopt;
    QStringList out;
    if (value->is_array()) {
        for (const nlohmann::json &element : *value) {
            if (element.is_string())
                out.append(QString::fromStdString(element.get<std::string>()).trimmed());
        }
    } else if (value->is_string()) {
        out = QString::fromStdString(value->get<std::string>()).split(u',');
        for (QString &format : out)
            format = format.trimmed();
    } else {
        return std::nullopt;
    }
    out.removeAll(QString());
    return out;
}

} // namespace

std::optional<qint64> UserInfo::integerFrom(const nlohmann::json *value)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            const auto u = value->get<std::uint64_t>();
            if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(u);
        }
        return value->get<std::int64_t>();
    }
    if (value->is_string()) {
        const QString text = QString::fromStdString(value->get<std::string>()).trimmed();
        // Decimal only: no hexadecimal prefix, no fraction, no exponent.
        bool ok = false;
        const qint64 n = text.toLongLong(&ok, 10);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// Whether the auth value's text form is exactly "1" or it is true; the text
// form of a list or an object is never "1", so neither is rendered.
static bool authenticates(const nlohmann::json *value)
{
    if (!value)
        return false; // a missing value counts as "0"
    switch (value->type()) {
    case nlohmann::json::value_t::string: return value->get_ref<const std::string &>() == "1";
    case nlohmann::json::value_t::number_integer: return value->get<std::int64_t>() == 1;
    case nlohmann::json::value_t::number_unsigned: return value->get<std::uint64_t>() == 1;
    case nlohmann::json::value_t::boolean: return value->get<bool>();
    default: return false; // reals always carry a fraction ("1.0")
    }
}

UserInfo UserInfo::fromJson(JsonRef jsonRef)
{
    UserInfo info;
    const nlohmann::json &json = *jsonRef;
    info.username = textMember(json, "username");
    info.password = textMember(json, "password");
    info.status = textMember(json, "status");
    info.expDate = textMember(json, "exp_date");
    const nlohmann::json *active = jsonMember(json, "active_cons");
    info.activeCons = integerFrom(active ? active : jsonMember(json, "activeCons"));
    const nlohmann::json *max = jsonMember(json, "max_connections");
    info.maxConnections = integerFrom(max ? max : jsonMember(json, "maxConnections"));
    info.allowedOutputFormats = formatList(jsonMember(json, "allowed_output_formats"));
    info.raw = std::move(jsonRef);
    return info;
}

AuthResponse AuthResponse::fromJson(JsonRef document)
{
    AuthResponse r;
    const nlohmann::json &json = *document;
    auto it = json.find("user_info");
    if (it != json.end() && it->is_object())
        r.userInfoJson = JsonRef(document, &*it); // shares the document

    // `auth` usually sits inside user_info; some portals put it at the top.
    const nlohmann::json *authValue = r.userInfoJson ? jsonMember(*r.userInfoJson, "auth") : nullptr;
    if (!authValue) {
        auto top = json.find("auth");
        if (top != json.end())
            authValue = &*top;
    }
    r.auth = authenticates(authValue) ? 1 : 0;

    if (r.userInfoJson)
        r.userInfo = UserInfo::fromJson(r.userInfoJson);
    return r;
}

AuthResponse AuthResponse::fromJson(const nlohmann::json &json)
{
    return fromJson(std::make_shared<const nlohmann::json>(json));
}

} // namespace orvo
