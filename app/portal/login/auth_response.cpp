#include "portal/login/auth_response.h"

namespace orvo {

namespace {

// Absent and null members are the same thing to the portal's readers.
const nlohmann::json *member(const nlohmann::json &object, const char *name)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> textMember(const nlohmann::json &object, const char *name)
{
    if (const nlohmann::json *v = member(object, name))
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

QString jsonTextForm(const nlohmann::json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // dump() writes integers without and reals with a fraction ("1.0"), and
    // lists and objects as JSON; invalid UTF-8 inside is replaced, not thrown.
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<qint64> UserInfo::_parseInt(const nlohmann::json *value)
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

UserInfo UserInfo::fromJson(const nlohmann::json &json)
{
    UserInfo info;
    info.username = textMember(json, "username");
    info.password = textMember(json, "password");
    info.status = textMember(json, "status");
    info.expDate = textMember(json, "exp_date");
    const nlohmann::json *active = member(json, "active_cons");
    info.activeCons = _parseInt(active ? active : member(json, "activeCons"));
    const nlohmann::json *max = member(json, "max_connections");
    info.maxConnections = _parseInt(max ? max : member(json, "maxConnections"));
    info.allowedOutputFormats = formatList(member(json, "allowed_output_formats"));
    info.raw = json;
    return info;
}

AuthResponse AuthResponse::fromJson(const nlohmann::json &json)
{
    AuthResponse r;
    auto it = json.find("user_info");
    if (it != json.end() && it->is_object())
        r.userInfoJson = *it;

    // `auth` usually sits inside user_info; some portals put it at the top.
    const nlohmann::json *authValue = r.userInfoJson ? member(*r.userInfoJson, "auth") : nullptr;
    if (!authValue) {
        auto top = json.find("auth");
        if (top != json.end())
            authValue = &*top;
    }
    const QString text = authValue ? jsonTextForm(*authValue) : QStringLiteral("0");
    const bool isTrue = authValue && authValue->is_boolean() && authValue->get<bool>();
    r.auth = (text == QLatin1String("1") || isTrue) ? 1 : 0;

    if (r.userInfoJson)
        r.userInfo = UserInfo::fromJson(*r.userInfoJson);
    return r;
}

} // namespace orvo
