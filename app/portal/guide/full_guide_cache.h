#pragma once
// Full listings kept on disk between runs, one small file per channel, in a
// folder per account under the cache folder: readable by the user alone
// (folders 0700, files 0600), written atomically. File and folder names are
// hashes, never the portal's identifiers, so an identifier cannot name a
// path. A file that cannot be read back safely is ignored and removed.
// Everything here blocks on the disk: call it from a worker.
#include "portal/guide/guide_listing.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace orvo {

class FullGuideCache
{
public:
    struct Stored {
        GuideListings listings;
        qint64 fetchedMs = 0; // UTC milliseconds: when the portal gave them
    };

    // A file larger than this is not read.
    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
    // Files untouched for this long are removed by removeStale().
    static constexpr qint64 kStaleMs = 2LL * 24 * 3600 * 1000;

    // `root`: the folder that holds one folder per account.
    explicit FullGuideCache(QString root) : m_root(std::move(root)) {}
    QString root() const { return m_root; }

    // `session` names the account (server and user); `streamId` the channel.
    std::optional<Stored> read(const QString &session, const QString &streamId) const;
    bool write(const QString &session, const QString &streamId, const Stored &stored) const;
    // Removes files not written for kStaleMs and the folders left empty.
    void removeStale(qint64 nowMs) const;

    QString filePath(const QString &session, const QString &streamId) const;

    // The file's content, and back; parse() gives none for anything but a
    // well-formed file of this channel, with listings made sorted and
    // disjoint again. Pure; the fuzz target drives parse().
    static QByteArray serialize(const QString &streamId, const Stored &stored);
    static std::optional<Stored> parse(const QByteArray &bytes, const QString &streamId);

private:
    QString m_root;
};

} // namespace orvo
