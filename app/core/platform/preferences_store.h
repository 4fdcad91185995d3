#pragma once
// Per-user key-value store persisted as one JSON object in a file. The whole
// file is read once at open; reads are served from memory. Every change is
// applied in memory at once; the file is rewritten atomically on a writer
// thread, once for all the changes of one turn of the event loop, in the
// order the changes were made.
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QObject;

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

    // Values are immutable and shared between the store and its writer, so
    // a change never copies the rest of the file.
    using Value = std::shared_ptr<const nlohmann::json>;
    using Members = std::map<std::string, Value>;

    // Cleans one folder name: characters forbidden in file names become "_",
    // trailing white space and dots go, cut to 255 characters.
    static QString cleanFolderName(const QString &name);
    // Folder: <per-user data folder>/<company>/<product>; an empty product is
    // replaced by `executableName`, an empty company leaves its level out.
    static QString defaultFolder(const QString &company, const QString &product, const QString &executableName);

    // Opens the store in `folder` and reads the whole file. A missing or empty
    // file gives an empty store. A file that is not valid JSON, whose JSON is
    // not an object, or that nests deeper than kMaxJsonDepth is moved aside
    // (its new path in *setAside) and the store starts empty. Members without
    // the prefix are not readable through the store but are written back
    // unchanged. The folder is made private to the user (0700) and the file
    // readable by the user alone (0600), existing ones included.
    static std::unique_ptr<PreferencesStore> open(const QString &folder, QString *setAside = nullptr);
    // Waits for the writes still to be done.
    ~PreferencesStore();

    // What a file holds: its members when it is one JSON object within the
    // nesting limit, nothing otherwise. Pure; the fuzz target drives it.
    static std::optional<Members> parseFile(const QByteArray &bytes);
    // The file's text for these members: one compact JSON object.
    static QByteArray serialize(const Members &members);

    QString filePath() const { return m_folder + QLatin1Char('/') + QLatin1String(kFileName); }
    QString folder() const { return m_folder; }

    bool contains(const QString &key) const;
    // Absent (or null) gives nullopt; another JSON type throws PreferencesTypeError.
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    const nlohmann::json *raw(const QString &key) const;
    // Counts the changes made so far: whoever keeps something worked out
    // from the store can tell cheaply whether it may still hold.
    quint64 revision() const { return m_revision; }

    // Each change updates memory at once and schedules the rewrite; whether
    // it reached the disk is told by whenWritten. Memory stays changed when
    // the write fails.
    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void setRaw(const QString &key, nlohmann::json value);
    void remove(const QString &key);

    // `done(ok)` runs on this store's thread once every change made so far
    // is on disk, or its write failed (ok false). Dropped when `context`
    // (if given) is destroyed first.
    void whenWritten(QObject *context, std::function<void(bool)> done);
    // Blocks until every change made so far is written; the outcome. For
    // tests, benchmarks and the end of the run.
    bool flush();

    // Test hook, run on the writer thread with the content about to become
    // the file, after the temporary file is written and synced and before it
    // replaces the real one; returning false abandons the write there.
    void setBeforeCommitHook(std::function<bool(const QByteArray &content)> hook);

private:
    struct Writer;
    explicit PreferencesStore(QString folder);
    void change(const std::string &key, Value value);
    void submitPending();

    QString m_folder;
    Members m_values; // keys without the prefix
    std::unique_ptr<QObject> m_turn; // runs the end-of-turn submission and the write callbacks
    std::shared_ptr<Writer> m_writer;
    std::vector<std::pair<std::string, Value>> m_pending; // member name with prefix; null value: removal
    bool m_submitScheduled = false;
    quint64 m_revision = 0;
};

} // namespace orvo
