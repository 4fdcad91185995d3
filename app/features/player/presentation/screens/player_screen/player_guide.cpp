/*
 * Keeps the guide's demand for the playing channel and holds guide requests while a stream opens.
 * setChannel calls streamOpening before it sets the new demand, and streamSettled releases that
 * hold once. teardown marks the object over, drops its demand and releases any hold, so later
 * setChannel and streamOpening calls do nothing.
 */
#include "features/player/presentation/screens/player_screen/player_guide.h"

#include "portal/guide/programme_guide.h"

namespace orvo {

PlayerGuide::PlayerGuide(QObject *parent) : QObject(parent) {}

PlayerGuide::~PlayerGuide() { teardown(); }

void PlayerGuide::setGuide(ProgrammeGuide *guide)
{
    m_guide = guide;
    m_entry.setGuide(guide);
    m_entry.setTracksProgress(true);
    if (m_guide && !m_streamId.isEmpty())
        m_guide->setDemand(this, ProgrammeGuide::Priority::Playing, {m_streamId});
}

void PlayerGuide::setChannel(const QString &streamId)
{
    // The same channel again sets no new hold and no new demand.
    if (m_over || streamId == m_streamId)
        return;
    m_streamId = streamId;
    m_entry.setStreamId(streamId);
    if (!m_guide)
        return;
    if (streamId.isEmpty()) {
        m_guide->clearDemand(this);
        return;
    }
    // A new channel is about to open: its guide waits for that.
    streamOpening();
    m_guide->setDemand(this, ProgrammeGuide::Priority::Playing, {streamId});
}

void PlayerGuide::streamOpening()
{
    if (m_over || !m_guide)
        return;
    m_holding = true;
    m_guide->holdForStreamOpen(this);
}

void PlayerGuide::streamSettled()
{
    if (!m_holding || !m_guide)
        return;
    m_holding = false;
    m_guide->releaseStreamOpen(this);
}

void PlayerGuide::teardown()
{
    if (m_over)
        return;
    // Set first, so that any later setChannel or streamOpening call returns at once.
    m_over = true;
    if (m_guide)
        m_guide->clearDemand(this);
    streamSettled();
}

} // namespace orvo
