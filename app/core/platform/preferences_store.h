#pragma once
// Per-user key-value store persisted as one JSON object in a file. The whole
// file is read once at open; reads are served from memory; every change is
// applied in memory and then the whole file is rewritten atomically.
#include <QString>
#include <nlohmann/json.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orvo {

// Raised by a typed getter when the stored value has another JSON type.
class PreferencesTypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class PreferencesStore
{
public:
    // Fixed prefix of every member name in the file (eight characters, the
    // last a dot) and the file's fixed name.
    static constexpr const char *kKeyPrefix = "orvoapp.";
    static constexpr const char *kFileName = "preferences.json";

    // Cleans one folder name: characters forbidden in file names become "_",
    // trailing white space and dots go, cut to 255 characters.
    static QString cleanFolderName(const QString &name);
    // Folder: <per-user data folder>/<company>/<product>; an empty product is
    // replaced by `executableName`, an empty company leaves its level out.
    static QString defaultFolder(const QString &company, const QString &product, const QString &executableName);

    // Opens the store in `folder` and reads the whole file. A missing or empty
    // file gives an empty store. A file that is not valid JSON, or whose JSON
    // is not an object, is moved aside (its new path in *setAside) and the
    // store starts empty. Members without the prefix are not readable through
    // the store but are written back unchanged.
    static std::unique_ptr<PreferencesStore> open(const QString &folder, QString *setAside = nullptr);

    QString filePath() const { return m_folder + QLatin1Char('/') + QLatin1String(kFileName); }
    QString folder() const { return m_folder; }

    bool contains(const QString &key) const;
    // Absent (or null) gives nullopt; another JSON type throws PreferencesTypeError.
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    const nlohmann::json *raw(const QString &key) const;

    // Each change updates memory at once, then rewrites the file; the result
    // says whether the file was written. Memory stays changed on failure.
    bool setString(const QString &key, const QString &value);
    bool setBool(const QString &key, bool value);
    bool setRaw(const QString &key, const nlohmann::json &value);
    bool remove(const QString &key);

    // Test hook: called after the temporary file is written and before it
    // replaces the real one; returning false abandons the write there.
    void setBeforeCommitHook(std::function<bool()> hook) { m_beforeCommit = std::move(hook); }

private:
    explicit PreferencesStore(QString folder) : m_folder(std::move(folder)) {}
    bool persist();

    QString m_folder;
    nlohmann::json m_values = nlohmann::json::object(); // keys without prefix
    nlohmann::json m_foreign = nlohmann::json::object(); // members of others, kept as read
    bool m_diskWritesBlocked = false; // a file we could neither read nor set aside
    std::function<bool()> m_beforeCommit;
};

} // namespace orvo
