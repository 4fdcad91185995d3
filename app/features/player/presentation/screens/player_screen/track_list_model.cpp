/*
 * Turns the player's reported tracks into the rows of the audio and subtitle list. Each track gets
 * a readable label from its language and title, and repeated labels are told apart by track id. A
 * made-up subtitle row with id "no" sits between the audio rows and the subtitle rows. setTracks()
 * rebuilds the rows on every report and picks either a selection-only update or a full model
 * reset, so a view keeps its focus when only the selection moved. markSelected() lets a choice
 * show before the player confirms it.
 */
#include "features/player/presentation/screens/player_screen/track_list_model.h"

#include <QHash>
#include <QLocale>

namespace orvo {

namespace {

const QString kNoSubtitles = QStringLiteral("Sin subtítulos");

QString capitalised(const QString &text, const QLocale &locale)
{
    if (text.isEmpty())
        return text;
    // Only the first character is upper-cased, by the language's own locale rules: "español"
    // becomes "Español" and the rest is left as it is.
    return locale.toUpper(text.left(1)) + text.mid(1);
}

} // namespace

QString TrackListModel::languageName(const QString &code)
{
    // Matching uses the trimmed, lower-cased code, so " SPA " and "spa" read alike; the fallbacks
    // below return the trimmed code in its own case.
    const QString lower = code.trimmed().toLower();
    // These codes name no language; the empty result lets label() fall back to the title or "Pista
    // N".
    if (lower.isEmpty() || lower == QLatin1String("und") || lower == QLatin1String("zxx") || lower == QLatin1String("mis"))
        return {};
    if (lower == QLatin1String("qaa"))
        return QStringLiteral("Versión original");
    if (lower == QLatin1String("qad"))
        return QStringLiteral("Audiodescripción");
    if (lower == QLatin1String("mul"))
        return QStringLiteral("Varios idiomas");
    // An unrecognised code gives AnyLanguage, so the code itself is shown: "xyz" stays "xyz".
    const QLocale::Language language = QLocale::codeToLanguage(lower);
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return code.trimmed();
    // Qt names some languages after their main country ("español de
    // España", "American English"); a track is in the language alone.
    static const QHash<QLocale::Language, QString> plain = {
        {QLocale::Spanish, QStringLiteral("español")},
        {QLocale::English, QStringLiteral("English")},
        {QLocale::Chinese, QStringLiteral("中文")},
    };
    const QLocale locale(language);
    // When Qt has no native name for the language, the trimmed code is shown instead.
    const QString name = plain.value(language, locale.nativeLanguageName());
    return name.isEmpty() ? code.trimmed() : capitalised(name, locale);
}

QString TrackListModel::label(const MediaTrack &track)
{
    const QString language = languageName(track.language);
    // The title is added only when it says something more: language "English" with title "english"
    // gives "English", and with title "Commentary" gives "English · Commentary".
    if (!language.isEmpty() && !track.title.isEmpty() && track.title.compare(language, Qt::CaseInsensitive) != 0)
        return language + QStringLiteral(" · ") + track.title;
    if (!language.isEmpty())
        return language;
    if (!track.title.isEmpty())
        return track.title;
    // Last resort: a track with id "2" and neither language nor title reads "Pista 2".
    return QStringLiteral("Pista ") + track.id;
}

QList<TrackListModel::Row> TrackListModel::rowsFor(const QList<MediaTrack> &tracks)
{
    QList<Row> audio;
    QList<Row> subtitles;
    bool subtitleShown = false;
    // Tracks of any other kind, such as video, are skipped.
    for (const MediaTrack &t : tracks) {
        if (t.kind == MediaTrack::Kind::Audio)
            audio.append(Row{t, label(t)});
        else if (t.kind == MediaTrack::Kind::Subtitle) {
            subtitles.append(Row{t, label(t)});
            // Whether any subtitle track plays decides whether "Sin subtítulos" shows as selected.
            subtitleShown = subtitleShown || t.selected;
        }
    }
    // Two tracks that would read the same are told apart by their number.
    for (QList<Row> *rows : {&audio, &subtitles}) {
        // Counts are kept per list, so an audio row and a subtitle row may share a label. Two
        // audio rows "English" with ids 1 and 2 become "English (Pista 1)" and "English (Pista
        // 2)".
        QHash<QString, int> seen;
        for (const Row &r : std::as_const(*rows))
            ++seen[r.label];
        for (Row &r : *rows) {
            // A row that already reads "Pista <id>" is left as it is, because the suffix would
            // only repeat it.
            if (seen.value(r.label) > 1 && r.label != QStringLiteral("Pista ") + r.track.id)
                r.label += QStringLiteral(" (Pista %1)").arg(r.track.id);
        }
    }
    // With neither audio nor subtitles the list stays empty, so no lone "Sin subtítulos" row
    // appears and hasChoice() stays false.
    if (audio.isEmpty() && subtitles.isEmpty())
        return {};
    MediaTrack none;
    none.kind = MediaTrack::Kind::Subtitle;
    none.id = QStringLiteral("no");
    none.selected = !subtitleShown;
    // Audio rows come first, so firstSelectedRow() finds the playing audio track before any
    // subtitle row.
    return audio + QList<Row>{Row{none, kNoSubtitles}} + subtitles;
}

void TrackListModel::setTracks(const QList<MediaTrack> &tracks)
{
    // Stored even when the rows come out the same, so tracks() always holds the last report.
    m_tracks = tracks;
    const QList<Row> rows = rowsFor(tracks);
    // Row equality includes selection, so an identical report emits nothing.
    if (rows == m_rows)
        return;
    const bool hadChoice = hasChoice();
    // sameShape compares everything except selection. When only the selection moved, the rows keep
    // their places and one dataChanged for SelectedRole is enough.
    const bool sameShape = rows.size() == m_rows.size()
        && std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(), [](const Row &a, const Row &b) {
               return a.label == b.label && a.track.kind == b.track.kind && a.track.id == b.track.id;
           });
    if (sameShape) {
        m_rows = rows;
        // m_rows cannot be empty here: two empty lists compare equal and returned above, so
        // index(size - 1) is valid.
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
        return;
    }
    const int before = count();
    // Any other change resets the model, which drops a view's current index.
    beginResetModel();
    m_rows = rows;
    endResetModel();
    // Both notifications fire only on a real change, measured against values taken before the
    // reset.
    if (count() != before)
        emit countChanged();
    if (hasChoice() != hadChoice)
        emit hasChoiceChanged();
}

void TrackListModel::markSelected(MediaTrack::Kind kind, const QString &id)
{
    // Only rows of `kind` change: the row with `id` is selected and the others are cleared. For
    // subtitles, "no" selects the "Sin subtítulos" row. m_tracks is left alone, so the next
    // setTracks() replaces this with what the player reports.
    for (int i = 0; i < m_rows.size(); ++i) {
        Row &r = m_rows[i];
        if (r.track.kind != kind)
            continue;
        const bool selected = r.track.id == id;
        if (selected == r.track.selected)
            continue;
        r.track.selected = selected;
        emit dataChanged(index(i), index(i), {SelectedRole});
    }
}

const TrackListModel::Row *TrackListModel::row(int index) const
{
    return index >= 0 && index < m_rows.size() ? &m_rows[index] : nullptr;
}

bool TrackListModel::hasChoice() const
{
    // Any subtitle row other than "Sin subtítulos" is a choice at once; otherwise two or more
    // audio rows are needed. One audio track and no subtitles gives false.
    int audio = 0;
    for (const Row &r : m_rows) {
        if (r.track.kind == MediaTrack::Kind::Audio)
            ++audio;
        else if (r.track.id != QLatin1String("no"))
            return true; // a subtitle track
    }
    return audio > 1;
}

int TrackListModel::firstSelectedRow() const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].track.selected)
            return i;
    }
    return -1;
}

int TrackListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant TrackListModel::data(const QModelIndex &index, int role) const
{
    const Row *r = row(index.row());
    // Rejects out-of-range rows and child indexes of this flat list.
    if (!r || index.parent().isValid())
        return {};
    const bool audio = r->track.kind == MediaTrack::Kind::Audio;
    switch (role) {
    case KindRole:
        // Every row that is not audio, "Sin subtítulos" included, reports "subtitle" here and the
        // "Subtítulos" section below.
        return audio ? QStringLiteral("audio") : QStringLiteral("subtitle");
    case TrackIdRole:
        return r->track.id;
    case Qt::DisplayRole:
    case LabelRole:
        return r->label;
    case SelectedRole:
        return r->track.selected;
    case SectionRole:
        return audio ? QStringLiteral("Audio") : QStringLiteral("Subtítulos");
    default:
        return {};
    }
}

QHash<int, QByteArray> TrackListModel::roleNames() const
{
    return {{KindRole, "kind"}, {TrackIdRole, "trackId"}, {LabelRole, "label"}, {SelectedRole, "selected"},
            {SectionRole, "section"}};
}

} // namespace orvo
