#pragma once
// What is on now and next on one channel, as a view shows it: the current
// title with its local start and end ("HH:mm–HH:mm") and the part of it
// that has elapsed, the next title with its start. Everything is empty when
// the guide knows nothing of the channel: views show no label then.
//
// It follows the guide's cache and the clock: when a programme ends the next
// one takes its place without a request; with `tracksProgress` the elapsed
// part moves on every 15 s.
#include "core/platform/scheduler.h"
#include "core/providers/provider_scope.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

namespace orvo {

class ProgrammeGuide;
class ProviderScope;

class GuideEntry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvo::ProviderScope *providers READ providers WRITE setProviders NOTIFY providersChanged)
    Q_PROPERTY(QString streamId READ streamId WRITE setStreamId NOTIFY streamIdChanged)
    Q_PROPERTY(bool tracksProgress READ tracksProgress WRITE setTracksProgress NOTIFY tracksProgressChanged)
    Q_PROPERTY(bool hasNow READ hasNow NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString timeRange READ timeRange NOTIFY changed)
    Q_PROPERTY(qreal progress READ progress NOTIFY changed)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY changed)
    Q_PROPERTY(QString nextTitle READ nextTitle NOTIFY changed)
    Q_PROPERTY(QString nextStart READ nextStart NOTIFY changed)
    // The player's lines: "Ahora: TITLE" and "Después: TITLE HH:mm".
    Q_PROPERTY(QString nowLine READ nowLine NOTIFY changed)
    Q_PROPERTY(QString nextLine READ nextLine NOTIFY changed)
public:
    static constexpr int kProgressTickMs = 15000;

    explicit GuideEntry(QObject *parent = nullptr);
    ~GuideEntry() override;

    ProviderScope *providers() const { return m_providers.data(); }
    void setProviders(ProviderScope *providers);
    // Used instead of the scope's guide (C++ owners and tests).
    void setGuide(ProgrammeGuide *guide);
    QString streamId() const { return m_streamId; }
    void setStreamId(const QString &streamId);
    bool tracksProgress() const { return m_tracksProgress; }
    void setTracksProgress(bool tracks);

    bool hasNow() const { return !m_title.isEmpty(); }
    QString title() const { return m_title; }
    QString timeRange() const { return m_timeRange; }
    qreal progress() const { return m_progress; }
    bool hasNext() const { return !m_nextTitle.isEmpty(); }
    QString nextTitle() const { return m_nextTitle; }
    QString nextStart() const { return m_nextStart; }
    QString nowLine() const;
    QString nextLine() const;

    // Local "HH:mm" of a UTC time in milliseconds.
    static QString clockText(qint64 utcMs);

    // Reads the guide again (also run by the entry's own timers).
    void refresh();

signals:
    void providersChanged();
    void streamIdChanged();
    void tracksProgressChanged();
    void changed();

private:
    ProgrammeGuide *guide();
    void attach(ProgrammeGuide *guide);
    void scheduleNext();

    QPointer<ProviderScope> m_providers;
    QPointer<ProgrammeGuide> m_guide;
    bool m_guideGiven = false;
    QString m_streamId;
    bool m_tracksProgress = false;
    QString m_title;
    QString m_timeRange;
    qreal m_progress = 0;
    QString m_nextTitle;
    QString m_nextStart;
    Scheduler::TimerId m_timer = 0;
    QMetaObject::Connection m_connection;
};

} // namespace orvo
