// Preferences persisted as one JSON object. Writes go through a temporary file
// that is synced and then renamed over the real one, so a crash or a full disk
// leaves either the old file or the new one, never a torn or empty file. They
// run on a writer thread of the store's own, so a large file never holds up
// the UI thread; the writer applies the changes in the order they were made.
#include "core/platform/preferences_store.h"

#include "core/platform/bounded_json.h"
#include "core/platform/guarded.h"
#include "core/platform/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvo {
namespace {

// Longest folder path for which missing folders are created (the classic
// Windows path limit; kept on every platform so the layout behaves alike).
constexpr int kMaxFolderPathToCreate = 261;
constexpr int kMaxFolderNameLength = 255;

// The session is the user's alone: folders we create are 0700.
bool ensureFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    if (QFileInfo(folder).isDir())
        return true;
    if (folder.size() >= kMaxFolderPathToCreate)
        return false;
    QStringList missing;
    for (QString level = QDir::cleanPath(folder); !level.isEmpty() && !QFileInfo(level).isDir();) {
        missing.prepend(level);
        const QString parent = QFileInfo(level).path();
        if (parent == level)
            break;
        level = parent;
    }
    const QFile::Permissions privateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    for (const QString &level : missing) {
        if (!QDir().mkdir(level, privateFolder) && !QFileInfo(level).isDir())
            return false;
    }
    return QFileInfo(folder).isDir();
}

void makePrivate(const QString &path, bool isFolder)
{
#ifndef _WIN32
    const QByteArray native = QFile::encodeName(path);
    ::chmod(native.constData(), isFolder ? 0700 : 0600);
#else
    Q_UNUSED(path);
    Q_UNUSED(isFolder);
#endif
}

std::string toKey(const QString &key) { return key.toStdString(); }

// Moves a file that cannot be used out of the way under a fresh name beside
// it, so the next write does not destroy what it held.
QString setFileAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(path, target) || QFile::copy(path, target)) {
        makePrivate(target, false);
        return target;
    }
    return {};
}

// Writes `content` as the file: temporary file (0600), sync, rename.
bool writeFile(const QString &folder, const QString &path, const QByteArray &content,
               const std::function<bool(const QByteArray &)> &beforeCommit)
{
    if (!ensureFolder(folder))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
#ifndef _WIN32
    ::fchmod(file.handle(), 0600);
#endif
    if (file.write(content) != content.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
#ifndef _WIN32
    // The data must be on disk before the rename makes it the real file.
    if (::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return false;
    }
#endif
    if (beforeCommit && !beforeCommit(content)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

// The writer thread and what it shares with the store. Changes arrive in
// numbered batches; the writer applies every batch waiting, in order, to its
// own copy of the file's members and writes the file once for all of them.
struct PreferencesStore::Writer {
    using Change = std::pair<std::string, Value>;
    struct Batch {
        quint64 number;
        std::vector<Change> changes;
    };
    struct Waiter {
        quint64 number;
        Guarded<bool> done; // dropped with its context
    };

    QString folder;
    QString path;
    bool blocked = false; // a file we could neither read nor set aside
    QObject *turn = nullptr; // the store's thread: write outcomes go there

    std::mutex mutex;
    std::condition_variable wake;    // a batch or the stop
    std::condition_variable settled; // a write ended
    std::deque<Batch> queue;
    bool stop = false;
    quint64 submitted = 0; // last batch handed over
    quint64 written = 0;   // last batch whose write ended
    bool lastOk = true;
    std::function<bool(const QByteArray &)> beforeCommit;

    Members disk;                // the file's members, prefixed; writer thread only
    std::vector<Waiter> waiters; // store's thread only
    std::thread thread;

    void run()
    {
        for (;;) {
            std::deque<Batch> batches;
            std::function<bool(const QByteArray &)> hook;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stop || !queue.empty(); });
                if (queue.empty())
                    return; // stopped with nothing left to write
                batches.swap(queue);
                hook = beforeCommit;
            }
            for (Batch &batch : batches) {
                for (Change &change : batch.changes) {
                    if (change.second)
                        disk[change.first] = std::move(change.second);
                    else
                        disk.erase(change.first);
                }
            }
            const bool ok = !blocked && writeFile(folder, path, serialize(disk), hook);
            const quint64 upTo = batches.back().number;
            {
                std::lock_guard lock(mutex);
                written = upTo;
                lastOk = ok;
            }
            settled.notify_all();
            // Queued: runs on the store's thread.
            QMetaObject::invokeMethod(turn, [this, upTo, ok] { report(upTo, ok); }, Qt::QueuedConnection);
        }
    }

    void report(quint64 upTo, bool ok)
    {
        std::vector<Waiter> due;
        for (auto it = waiters.begin(); it != waiters.end();) {
            if (it->number <= upTo) {
                due.push_back(std::move(*it));
                it = waiters.erase(it);
            } else {
                ++it;
            }
        }
        for (Waiter &w : due) {
            w.done(ok);
        }
    }
};

QString PreferencesStore::cleanFolderName(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        switch (c.unicode()) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
            c = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    while (!out.isEmpty() && (out.back().isSpace() || out.back() == QLatin1Char('.')))
        out.chop(1);
    if (out.size() > kMaxFolderNameLength) {
        out.truncate(kMaxFolderNameLength);
        // Never leave half of a surrogate pair at the end of a file name.
        if (out.back().isHighSurrogate())
            out.chop(1);
    }
    return out;
}

QString PreferencesStore::defaultFolder(const QString &company, const QString &product,
                                        const QString &executableName)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    QString productFolder = cleanFolderName(product);
    if (productFolder.isEmpty())
        productFolder = cleanFolderName(executableName);
    if (productFolder.isEmpty())
        return {};
    const QString companyFolder = cleanFolderName(company);
    QString folder = QDir::cleanPath(base);
    if (!companyFolder.isEmpty())
        folder += QLatin1Char('/') + companyFolder;
    return folder + QLatin1Char('/') + productFolder;
}

PreferencesStore::PreferencesStore(QString folder)
    : m_folder(std::move(folder)), m_turn(std::make_unique<QObject>()), m_writer(std::make_shared<Writer>())
{
    m_writer->folder = m_folder;
    m_writer->path = filePath();
    m_writer->turn = m_turn.get();
}

PreferencesStore::~PreferencesStore()
{
    flush();
    {
        std::lock_guard lock(m_writer->mutex);
        m_writer->stop = true;
    }
    m_writer->wake.notify_all();
    if (m_writer->thread.joinable())
        m_writer->thread.join();
    m_turn.reset(); // drops outcomes still queued for it
}

std::optional<PreferencesStore::Members> PreferencesStore::parseFile(const QByteArray &bytes)
{
    // Our own file never holds malformed UTF-8: such a file is damaged.
    JsonParse parsed = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())), BadUtf8::Reject);
    if (!parsed.ok() || !parsed.value.is_object())
        return std::nullopt;
    Members members;
    for (auto &[name, value] : parsed.value.get_ref<nlohmann::json::object_t &>())
        members.emplace(name, std::make_shared<const nlohmann::json>(std::move(value)));
    return members;
}

QByteArray PreferencesStore::serialize(const Members &members)
{
    const auto text = [](const nlohmann::json &value) {
        // Invalid UTF-8 cannot come from our own texts; replace rather than throw.
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    std::string out = "{";
    for (const auto &[name, value] : members) {
        if (out.size() > 1)
            out += ',';
        out += text(nlohmann::json(name));
        out += ':';
        out += value ? text(*value) : std::string("null");
    }
    out += '}';
    return QByteArray(out.data(), qsizetype(out.size()));
}

std::unique_ptr<PreferencesStore> PreferencesStore::open(const QString &folder, QString *setAside)
{
    if (setAside)
        setAside->clear();
    std::unique_ptr<PreferencesStore> store(new PreferencesStore(folder));
    Writer &writer = *store->m_writer;
    writer.thread = std::thread([w = store->m_writer.get()] { w->run(); });
    if (folder.isEmpty()) {
        writer.blocked = true; // no per-user folder: memory only (every write fails)
        return store;
    }
    if (ensureFolder(folder))
        makePrivate(folder, true);

    QFile file(store->filePath());
    if (!file.exists())
        return store;
    makePrivate(file.fileName(), false);
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable but present: writing over it would destroy what we could
        // not read, so this run keeps its changes in memory only.
        log(QStringLiteral("⚠️ No se pudo leer el archivo de preferencias: %1").arg(file.errorString()));
        writer.blocked = true;
        return store;
    }
    QByteArray bytes = file.readAll();
    file.close();
    if (bytes.trimmed().isEmpty())
        return store;

    std::optional<Members> members = parseFile(bytes);
    bytes = QByteArray();
    if (!members) {
        // Not JSON, JSON that is not an object, or nested beyond the limit:
        // the store starts empty, and the file is kept aside instead of
        // being overwritten.
        const QString aside = setFileAside(store->filePath());
        if (aside.isEmpty()) {
            log(QStringLiteral("⚠️ El archivo de preferencias no es válido y no se pudo apartar; "
                               "los cambios de esta sesión no se guardarán en disco."));
            writer.blocked = true;
        } else if (setAside) {
            *setAside = aside;
        }
        return store;
    }

    const std::string prefix = kKeyPrefix;
    for (const auto &[name, value] : *members) {
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
            store->m_values.emplace(name.substr(prefix.size()), value);
    }
    // Members of others stay in the writer's copy only, written back as read.
    writer.disk = std::move(*members);
    return store;
}

bool PreferencesStore::contains(const QString &key) const { return m_values.count(toKey(key)) > 0; }

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const nlohmann::json *v = raw(key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        throw PreferencesTypeError("preference '" + toKey(key) + "' is not a text");
    return QString::fromStdString(v->get_ref<const std::string &>());
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    const nlohmann::json *v = raw(key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_boolean())
        throw PreferencesTypeError("preference '" + toKey(key) + "' is not a boolean");
    return v->get<bool>();
}

const nlohmann::json *PreferencesStore::raw(const QString &key) const
{
    auto it = m_values.find(toKey(key));
    return it == m_values.end() ? nullptr : it->second.get();
}

void PreferencesStore::setString(const QString &key, const QString &value)
{
    setRaw(key, value.toStdString());
}

void PreferencesStore::setBool(const QString &key, bool value) { setRaw(key, value); }

void PreferencesStore::setRaw(const QString &key, nlohmann::json value)
{
    change(toKey(key), std::make_shared<const nlohmann::json>(std::move(value)));
}

void PreferencesStore::remove(const QString &key) { change(toKey(key), nullptr); }

void PreferencesStore::change(const std::string &key, Value value)
{
    ++m_revision;
    if (value)
        m_values[key] = value;
    else
        m_values.erase(key);
    m_pending.emplace_back(std::string(kKeyPrefix) + key, std::move(value));
    if (m_submitScheduled)
        return;
    // Every change of this turn of the event loop goes out in one batch.
    m_submitScheduled = true;
    QMetaObject::invokeMethod(m_turn.get(), [this] { submitPending(); }, Qt::QueuedConnection);
}

void PreferencesStore::submitPending()
{
    m_submitScheduled = false;
    if (m_pending.empty())
        return;
    {
        std::lock_guard lock(m_writer->mutex);
        m_writer->queue.push_back({++m_writer->submitted, std::move(m_pending)});
    }
    m_pending.clear();
    m_writer->wake.notify_one();
}

void PreferencesStore::whenWritten(QObject *context, std::function<void(bool)> done)
{
    quint64 number = 0;
    bool ok = true;
    {
        std::lock_guard lock(m_writer->mutex);
        number = m_writer->submitted + (m_pending.empty() ? 0 : 1);
        if (number <= m_writer->written)
            number = 0; // already on disk (or failed)
        ok = m_writer->lastOk;
    }
    if (number == 0) {
        // Answered on the next turn like every other outcome.
        QMetaObject::invokeMethod(
            m_turn.get(), [ok, done = Guarded<bool>(context, std::move(done))] { done(ok); }, Qt::QueuedConnection);
        return;
    }
    m_writer->waiters.push_back({number, Guarded<bool>(context, std::move(done))});
}

bool PreferencesStore::flush()
{
    submitPending();
    std::unique_lock lock(m_writer->mutex);
    m_writer->settled.wait(lock, [this] { return m_writer->written >= m_writer->submitted; });
    return m_writer->lastOk;
}

void PreferencesStore::setBeforeCommitHook(std::function<bool(const QByteArray &content)> hook)
{
    std::lock_guard lock(m_writer->mutex);
    m_writer->beforeCommit = std::move(hook);
}

} // namespace orvo
