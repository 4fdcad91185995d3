#pragma once
// One track of the stream that plays, as the media player's tracks event
// lists them (libmpv's track-list entries: maps with "id", "type", "lang",
// "title" and "selected").
#include <QList>
#include <QString>
#include <QVariantList>

namespace orvo {

struct MediaTrack {
    enum class Kind { Video, Audio, Subtitle, Other };
    Kind kind = Kind::Other;
    // What selects it (selectAudioTrack, selectSubtitleTrack); per kind.
    QString id;
    // As the stream names it ("spa", "en"); empty when it names none.
    QString language;
    QString title;
    bool selected = false;

    // Entries that are not maps, or have no id, are left out.
    static QList<MediaTrack> fromList(const QVariantList &entries);
};

} // namespace orvo
