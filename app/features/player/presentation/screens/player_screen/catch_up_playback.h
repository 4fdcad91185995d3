#pragma once
// The player's catch-up mode: a programme of the channel's archive plays in
// place of the live channel, with its title and a timeline (start, end,
// position), pause, seeks, the offer of the next programme at its end and
// the way back to the live channel. Under the stream supervisor it is the
// recorded media: a cut reopens where playback was, a failed open asks the
// portal why (404: the other address form, once; 403, or 404 again: "Este
// programa ya no está disponible").
#include "features/player/domain/playback_args.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "portal/stream/catch_up_status_check.h"
#include "portal/stream/catch_up_url_builder.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace orvo {

class PlayerScreenContext;

class CatchUpPlayback : public QObject, public RecordedMedia
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(QString endText READ endText NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    // Position within the programme, 0 to 1.
    Q_PROPERTY(qreal progress READ progress NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(bool timelineShown READ timelineShown NOTIFY changed)
    // The programme has played to its end.
    Q_PROPERTY(bool ended READ ended NOTIFY changed)
    // What follows it, offered at the end ("Siguiente: ..."); empty: none.
    Q_PROPERTY(QString nextTitle READ nextTitle NOTIFY changed)
    // The archive no longer holds it: the view shows unavailableText.
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY changed)
    Q_PROPERTY(QString unavailableText READ unavailableText CONSTANT)

public:
    static constexpr int kSmallSeekS = 10;
    static constexpr int kLargeSeekS = 60;
    static constexpr int kPositionPollMs = 500;
    static constexpr int kHideTimelineMs = 3000;
    // An end this close to the programme's length is its end, not a cut.
    static constexpr int kEndToleranceS = 10;

    CatchUpPlayback(PlayerScreenContext &context, StreamSupervisor &supervisor, QObject *parent = nullptr);
    ~CatchUpPlayback() override;

    // The UTC wall clock (the guide's times are on it); tests set their own.
    void setWallClock(std::function<qint64()> wallClockMs) { m_wallClockMs = std::move(wallClockMs); }

    // Starts catch-up of `programme` on `channel`: returns the address to
    // open (empty when none can be built: the live channel plays instead).
    QString begin(const LiveStream &channel, const CatchUpProgramme &programme);
    // Leaves catch-up mode (nothing is opened here).
    void end();

    bool active() const { return m_active; }
    QString title() const { return m_programme.title; }
    QString startText() const;
    QString endText() const;
    QString positionText() const;
    qreal progress() const;
    bool paused() const { return m_paused; }
    bool timelineShown() const { return m_timelineShown; }
    bool ended() const { return m_ended; }
    QString nextTitle() const { return m_next ? m_next->title : QString(); }
    bool unavailable() const { return m_unavailable; }
    QString unavailableText() const { return QString::fromUtf8(CatchUpStatusCheck::kUnavailableText); }
    const CatchUpProgramme &programme() const { return m_programme; }
    const CatchUpAddress &address() const { return m_address; }
    // Seconds into the stream, as last known.
    double position() const { return m_position; }
    double durationSeconds() const;

    // Keys while catch-up plays (Qt::Key values): true when taken.
    bool handleKey(int key);
    void togglePause();
    void seekBy(int seconds);
    // "Siguiente": the offered programme (catchUpRequested or liveRequested).
    Q_INVOKABLE void playNext();

    // RecordedMedia
    double resumeAtSeconds() const override;
    bool takeOpenFailure() override;
    bool takeEnd() override;
    bool holdsRecovery() const override;

signals:
    void changed();
    // Back to the live channel ("En directo", Back, a next programme on now).
    void liveRequested();
    // Another programme of the same channel plays as catch-up.
    void catchUpRequested(const orvo::CatchUpProgramme &programme);

private:
    void showTimeline();
    void pollPosition();
    void findNext();
    void checkFailedOpen();
    QString clockText(qint64 utcMs, bool seconds) const;

    PlayerScreenContext &m_context;
    StreamSupervisor &m_supervisor;
    std::function<qint64()> m_wallClockMs;

    bool m_active = false;
    LiveStream m_channel;
    CatchUpProgramme m_programme;
    CatchUpAddress m_address;
    double m_position = 0;
    bool m_paused = false;
    bool m_timelineShown = false;
    bool m_ended = false;
    bool m_unavailable = false;
    bool m_checking = false;
    bool m_onFallback = false;
    bool m_playedSinceOpen = false;
    std::optional<CatchUpProgramme> m_next;
    Scheduler::TimerId m_pollTimer = 0;
    Scheduler::TimerId m_hideTimer = 0;
    QMetaObject::Connection m_playingSubscription;
};

} // namespace orvo
