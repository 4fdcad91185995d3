// Placeholder until the persisted store lands: memory only.
#include "core/platform/preferences_store.h"

namespace orvo {
QString PreferencesStore::cleanFolderName(const QString &name) { return name; }
QString PreferencesStore::defaultFolder(const QString &, const QString &, const QString &) { return {}; }
std::unique_ptr<PreferencesStore> PreferencesStore::open(const QString &folder, QString *)
{
    return std::unique_ptr<PreferencesStore>(new PreferencesStore(folder));
}
bool PreferencesStore::contains(const QString &key) const { return m_values.contains(key.toStdString()); }
std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    auto it = m_values.find(key.toStdString());
    if (it == m_values.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw PreferencesTypeError("not a string");
    return QString::fromStdString(it->get<std::string>());
}
std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    auto it = m_values.find(key.toStdString());
    if (it == m_values.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) throw PreferencesTypeError("not a bool");
    return it->get<bool>();
}
const nlohmann::json *PreferencesStore::raw(const QString &key) const
{
    auto it = m_values.find(key.toStdString());
    return it == m_values.end() ? nullptr : &*it;
}
bool PreferencesStore::setString(const QString &key, const QString &value) { return setRaw(key, value.toStdString()); }
bool PreferencesStore::setBool(const QString &key, bool value) { return setRaw(key, value); }
bool PreferencesStore::setRaw(const QString &key, const nlohmann::json &value) { m_values[key.toStdString()] = value; return persist(); }
bool PreferencesStore::remove(const QString &key) { m_values.erase(key.toStdString()); return persist(); }
bool PreferencesStore::persist() { return true; }
} // namespace orvo
