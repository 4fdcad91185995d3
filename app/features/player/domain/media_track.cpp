/*
 * Converts libmpv's track-list entries into MediaTrack values, in list order.
 */
#include "features/player/domain/media_track.h"

#include <QVariantMap>

namespace orvo {

QList<MediaTrack> MediaTrack::fromList(const QVariantList &entries)
{
    QList<MediaTrack> tracks;
    for (const QVariant &entry : entries) {
        // Only map entries are read; anything else is skipped.
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        MediaTrack track;
        track.id = map.value(QStringLiteral("id")).toString();
        // A missing or empty id cannot be selected, so the entry is dropped.
        if (track.id.isEmpty())
            continue;
        const QString type = map.value(QStringLiteral("type")).toString();
        // A type other than these three, or none at all, leaves kind at its default, Other.
        if (type == QLatin1String("video"))
            track.kind = Kind::Video;
        else if (type == QLatin1String("audio"))
            track.kind = Kind::Audio;
        else if (type == QLatin1String("sub"))
            track.kind = Kind::Subtitle;
        // Trimmed, so a language of only blanks counts as none.
        track.language = map.value(QStringLiteral("lang")).toString().trimmed();
        track.title = map.value(QStringLiteral("title")).toString().trimmed();
        track.selected = map.value(QStringLiteral("selected")).toBool();
        tracks.append(track);
    }
    return tracks;
}

} // namespace orvo
