#pragma once
// The programme guide on the player screen: what is on the playing channel
// now and next, for the top bar. The playing channel is asked for like
// anything the user looks at, but stream opens go first: from the moment a
// switch or an open starts until the picture plays (or the channel failed
// for good), no guide request starts and those in flight are abandoned.
#include "shared/guide_entry.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace orvo {

class ProgrammeGuide;

class PlayerGuide : public QObject
{
    Q_OBJECT
public:
    explicit PlayerGuide(QObject *parent = nullptr);
    ~PlayerGuide() override;

    // When the screen starts; none: the screen shows no guide.
    void setGuide(ProgrammeGuide *guide);
    // What the top bar shows.
    GuideEntry *entry() { return &m_entry; }
    const GuideEntry *entry() const { return &m_entry; }

    // The channel now playing (or being switched to).
    void setChannel(const QString &streamId);
    // A switch or an open began; it ended (playing, failed, or cast).
    void streamOpening();
    void streamSettled();
    // The screen is gone: nothing more is asked for.
    void teardown();

private:
    QPointer<ProgrammeGuide> m_guide;
    GuideEntry m_entry;
    QString m_streamId;
    bool m_holding = false;
    bool m_over = false;
};

} // namespace orvo
