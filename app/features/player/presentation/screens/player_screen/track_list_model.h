#pragma once
// The rows of "Audio y subtítulos": the stream's audio tracks, then "Sin
// subtítulos" and its subtitle tracks, each named readably: the language in
// its own name ("Español", "English"; the code itself when unknown) with the
// track's title, or "Pista N" when the stream names neither. Video tracks
// are not listed.
#include "features/player/domain/media_track.h"

#include <QAbstractListModel>
#include <QList>

namespace orvo {

class TrackListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // There is something to choose: two audio tracks or more, or subtitles.
    Q_PROPERTY(bool hasChoice READ hasChoice NOTIFY hasChoiceChanged)
public:
    enum Roles {
        KindRole = Qt::UserRole + 1, // "audio" or "subtitle"
        TrackIdRole,                 // libmpv's id; "no" for "Sin subtítulos"
        LabelRole,
        SelectedRole,
        SectionRole, // "Audio" or "Subtítulos"
    };

    struct Row {
        MediaTrack track; // kind Subtitle with id "no" for "Sin subtítulos"
        QString label;
        bool operator==(const Row &other) const
        {
            return label == other.label && track.kind == other.track.kind && track.id == other.track.id
                && track.selected == other.track.selected;
        }
    };

    using QAbstractListModel::QAbstractListModel;

    // The stream's tracks as the player reported them last. An unchanged
    // list keeps the rows (and a view's focus on them); a change of the
    // selection alone updates the rows it touches.
    void setTracks(const QList<MediaTrack> &tracks);
    // Shows `id` as the selected track of that kind before the player says so.
    void markSelected(MediaTrack::Kind kind, const QString &id);
    const QList<MediaTrack> &tracks() const { return m_tracks; }
    const Row *row(int index) const;
    int count() const { return int(m_rows.size()); }
    bool hasChoice() const;
    // The first row that plays (the audio track), or -1.
    Q_INVOKABLE int firstSelectedRow() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A language code ("spa", "es", "en") in the language's own name with a
    // capital ("Español"); the code itself when unknown; empty for none
    // ("und", "zxx"). DVB's "qaa" and "qad" name the original version and
    // audio description.
    static QString languageName(const QString &code);
    // What a row shows for `track`.
    static QString label(const MediaTrack &track);

signals:
    void countChanged();
    void hasChoiceChanged();

private:
    static QList<Row> rowsFor(const QList<MediaTrack> &tracks);

    QList<MediaTrack> m_tracks;
    QList<Row> m_rows;
};

} // namespace orvo
