// Preferences persisted as one JSON object. Writes go through a temporary file
// that is synced and then renamed over the real one, so a crash or a full disk
// leaves either the old file or the new one, never a torn or empty file.
#include "core/platform/preferences_store.h"

#include "core/platform/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace orvo {
namespace {

// Longest folder path for which missing folders are created (the classic
// Windows path limit; kept on every platform so the layout behaves alike).
constexpr int kMaxFolderPathToCreate = 261;
constexpr int kMaxFolderNameLength = 255;

bool ensureFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    if (QFileInfo(folder).isDir())
        return true;
    if (folder.size() >= kMaxFolderPathToCreate)
        return false;
    return QDir().mkpath(folder);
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
    if (QFile::rename(path, target))
        return target;
    if (QFile::copy(path, target))
        return target;
    return {};
}

} // namespace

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

std::unique_ptr<PreferencesStore> PreferencesStore::open(const QString &folder, QString *setAside)
{
    if (setAside)
        setAside->clear();
    std::unique_ptr<PreferencesStore> store(new PreferencesStore(folder));
    if (folder.isEmpty())
        return store; // no per-user folder: memory only (every write reports failure)
    ensureFolder(folder);

    QFile file(store->filePath());
    if (!file.exists())
        return store;
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable but present: writing over it would destroy what we could
        // not read, so this run keeps its changes in memory only.
        log(QStringLiteral("⚠️ No se pudo leer el archivo de preferencias: %1").arg(file.errorString()));
        store->m_diskWritesBlocked = true;
        return store;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.trimmed().isEmpty())
        return store;

    nlohmann::json doc = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr,
                                               /*allow_exceptions=*/false);
    if (!doc.is_object()) {
        // Not JSON, or JSON that is not an object: either way the store starts
        // empty, and the file is kept aside instead of being overwritten.
        const QString aside = setFileAside(store->filePath());
        if (aside.isEmpty()) {
            log(QStringLiteral("⚠️ El archivo de preferencias no es válido y no se pudo apartar; "
                               "los cambios de esta sesión no se guardarán en disco."));
            store->m_diskWritesBlocked = true;
        } else if (setAside) {
            *setAside = aside;
        }
        return store;
    }

    const std::string prefix = kKeyPrefix;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string &name = it.key();
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
            store->m_values[name.substr(prefix.size())] = it.value();
        else
            store->m_foreign[name] = it.value(); // not ours: kept untouched on rewrite
    }
    return store;
}

bool PreferencesStore::contains(const QString &key) const { return m_values.contains(toKey(key)); }

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    auto it = m_values.find(toKey(key));
    if (it == m_values.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw PreferencesTypeError("preference '" + toKey(key) + "' is not a text");
    return QString::fromStdString(it->get_ref<const std::string &>());
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    auto it = m_values.find(toKey(key));
    if (it == m_values.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        throw PreferencesTypeError("preference '" + toKey(key) + "' is not a boolean");
    return it->get<bool>();
}

const nlohmann::json *PreferencesStore::raw(const QString &key) const
{
    auto it = m_values.find(toKey(key));
    return it == m_values.end() ? nullptr : &*it;
}

bool PreferencesStore::setString(const QString &key, const QString &value)
{
    return setRaw(key, value.toStdString());
}

bool PreferencesStore::setBool(const QString &key, bool value) { return setRaw(key, value); }

bool PreferencesStore::setRaw(const QString &key, const nlohmann::json &value)
{
    m_values[toKey(key)] = value;
    return persist();
}

bool PreferencesStore::remove(const QString &key)
{
    m_values.erase(toKey(key));
    return persist();
}

bool PreferencesStore::persist()
{
    if (m_diskWritesBlocked)
        return false;
    if (!ensureFolder(m_folder))
        return false;

    nlohmann::json doc = m_foreign;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        doc[std::string(kKeyPrefix) + it.key()] = it.value();
    // Invalid UTF-8 cannot come from our own texts; replace rather than throw.
    const std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.flush()) {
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
    if (m_beforeCommit && !m_beforeCommit()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace orvo
