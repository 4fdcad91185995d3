/*
 * Keeps one channel's listings per JSON file under root/session hash/channel hash.json, with
 * owner-only folders and files. write serializes to a temporary file in the same folder and
 * renames it over the old file. read parses with size and length bounds, rejects the whole file on
 * any bad field, and deletes files it cannot use so they are written afresh. removeStale deletes
 * old files and leftover temporary files, then the session folders left empty.
 */
#include "portal/guide/full_guide_cache.h"

#include "core/platform/bounded_json.h"
#include "portal/guide/guide_answer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using json = nlohmann::json;

constexpr int kFormat = 1;
constexpr QFileDevice::Permissions kPrivateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString hashName(const QString &text)
{
    // The first 32 hex digits of SHA-256 (128 bits) name each folder and file, so neither session
    // nor stream id appears in a path.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// Creates `path` and the missing folders up to it under `root`, each private.
bool makePrivateFolder(const QString &root, const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    // Walks up from path through its parents to root. Example: root /r and path /r/ab set /r/ab,
    // then /r, and stop. A path outside root ends the loop once it is shorter than root.
    for (QString folder = path; folder.size() >= root.size(); folder = QFileInfo(folder).path()) {
        QFile::setPermissions(folder, kPrivateFolder);
        if (folder == root)
            break;
    }
    return true;
}

std::optional<QString> textOf(const json &object, const char *name, int maxLength)
{
    const json *value = jsonMember(object, name);
    if (!value || !value->is_string())
        return std::nullopt;
    const std::string &s = value->get_ref<const std::string &>();
    if (!isValidUtf8(s))
        return std::nullopt;
    QString text = QString::fromStdString(s);
    // One character beyond the limit is allowed for the ellipsis a cut listing carries.
    if (text.size() > maxLength + 1) // the cut listing's ellipsis
        return std::nullopt;
    return text;
}

std::optional<qint64> integerOf(const json &object, const char *name)
{
    const json *value = jsonMember(object, name);
    // Only integer JSON numbers are accepted; a float such as 1.5 is rejected.
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<json::number_integer_t>();
}

} // namespace

QString FullGuideCache::filePath(const QString &session, const QString &streamId) const
{
    return m_root + QLatin1Char('/') + hashName(session) + QLatin1Char('/') + hashName(streamId)
        + QStringLiteral(".json");
}

QByteArray FullGuideCache::serialize(const QString &streamId, const Stored &stored)
{
    json listings = json::array();
    for (const GuideListing &l : stored.listings) {
        listings.push_back({{"title", l.title.toStdString()},
                            {"description", l.description.toStdString()},
                            {"start_ms", l.startMs},
                            {"end_ms", l.endMs},
                            {"has_archive", l.hasArchive}});
    }
    const json file{{"format", kFormat},
                    {"stream_id", streamId.toStdString()},
                    {"fetched_ms", stored.fetchedMs},
                    {"listings", std::move(listings)}};
    // Invalid UTF-8 in a title or description is replaced instead of making the dump throw.
    const std::string text = file.dump(-1, ' ', false, json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<FullGuideCache::Stored> FullGuideCache::parse(const QByteArray &bytes, const QString &streamId)
{
    if (bytes.size() > kMaxFileBytes)
        return std::nullopt;
    const JsonParse parsed = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())), BadUtf8::Reject);
    if (!parsed.ok() || !parsed.value.is_object())
        return std::nullopt;
    const json &file = parsed.value;
    const std::optional<qint64> format = integerOf(file, "format");
    const std::optional<QString> id = textOf(file, "stream_id", 4096);
    const std::optional<qint64> fetched = integerOf(file, "fetched_ms");
    const json *list = jsonMember(file, "listings");
    // Any failing check rejects the whole file; a fetch time of zero or less is not accepted.
    if (format != kFormat || id != streamId || !fetched || *fetched <= 0 || !list || !list->is_array()
        || list->size() > std::size_t(kMaxFullGuideListings))
        return std::nullopt;
    Stored stored;
    stored.fetchedMs = *fetched;
    for (const json &element : *list) {
        if (!element.is_object())
            return std::nullopt;
        const std::optional<QString> title = textOf(element, "title", kMaxGuideTitleLength);
        const std::optional<QString> description = textOf(element, "description", kMaxGuideDescriptionLength);
        const std::optional<qint64> start = integerOf(element, "start_ms");
        const std::optional<qint64> end = integerOf(element, "end_ms");
        const json *archive = jsonMember(element, "has_archive");
        // A listing needs a non-empty title and must end after it starts; one bad listing rejects
        // the file.
        if (!title || title->isEmpty() || !description || !start || !end || *end <= *start || !archive
            || !archive->is_boolean())
            return std::nullopt;
        stored.listings.append(GuideListing{*title, *description, *start, *end, archive->get<bool>()});
    }
    // A file edited by hand is put back in the shape the guide relies on.
    std::stable_sort(stored.listings.begin(), stored.listings.end(), [](const GuideListing &a, const GuideListing &b) {
        return a.startMs != b.startMs ? a.startMs < b.startMs : a.endMs < b.endMs;
    });
    resolveOverlaps(stored.listings);
    return stored;
}

std::optional<FullGuideCache::Stored> FullGuideCache::read(const QString &session, const QString &streamId) const
{
    QFile file(filePath(session, streamId));
    // A missing file gives nothing without a delete.
    if (!file.exists())
        return std::nullopt;
    std::optional<Stored> stored;
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileBytes)
        stored = parse(file.read(kMaxFileBytes + 1), streamId);
    file.close();
    if (!stored)
        QFile::remove(file.fileName()); // unreadable: asked for again, written afresh
    return stored;
}

bool FullGuideCache::write(const QString &session, const QString &streamId, const Stored &stored) const
{
    const QString path = filePath(session, streamId);
    const QString folder = QFileInfo(path).path();
    if (!makePrivateFolder(m_root, folder))
        return false;
    // A temporary file is the user's alone from the start; it replaces the
    // old one in one step.
    QTemporaryFile temporary(folder + QStringLiteral("/XXXXXX.part"));
    temporary.setAutoRemove(true);
    if (!temporary.open())
        return false;
    const QByteArray content = serialize(streamId, stored);
    if (temporary.write(content) != content.size() || !temporary.flush())
        return false;
    temporary.setPermissions(kPrivateFile);
    // The old file is removed first because a rename does not replace an existing file.
    QFile::remove(path);
    if (!temporary.rename(path))
        return false;
    // Until the rename succeeds, auto-removal deletes the temporary file on every early return.
    temporary.setAutoRemove(false);
    return true;
}

void FullGuideCache::removeStale(qint64 nowMs) const
{
    const QDateTime limit = QDateTime::fromMSecsSinceEpoch(nowMs - kStaleMs);
    QDirIterator files(m_root, {QStringLiteral("*.json"), QStringLiteral("*.part")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        // Both finished and leftover temporary files count, judged by modification time against
        // now minus kStaleMs.
        if (files.fileInfo().lastModified() < limit)
            QFile::remove(files.filePath());
    }
    const QStringList folders = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders)
        QDir(m_root).rmdir(folder); // only when empty
}

} // namespace orvo
