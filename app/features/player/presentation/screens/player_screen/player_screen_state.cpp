/*
 * Builds the player screen's parts, wires their signals together and to this object, and publishes
 * their state as the properties the view binds to. The constructor creates the parts, wireParts()
 * connects them, and watchProperties() registers each published property with the
 * PropertyPublisher. start() gives the shared context its services, opens the first stream and
 * subscribes every part; teardown() marks the screen unmounted and unsubscribes and cancels them.
 * The view's calls and the application's key presses are forwarded to one part each, and only
 * while the screen is mounted. Changes in the parts come back through signals that end in
 * refresh(), which re-reads every watched property and emits the NOTIFY signals of those that
 * changed.
 */
#include "features/player/presentation/screens/player_screen/player_screen_state.h"

#include "core/platform/log.h"
#include "core/platform/mpris_service.h"
#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "core/utils/device_utils.h"
#include "features/player/presentation/screens/player_screen/cast_connection_flow.h"
#include "features/player/presentation/screens/player_screen/casting_controller.h"
#include "features/player/presentation/screens/player_screen/casting_panel.h"
#include "features/player/presentation/screens/player_screen/catch_up_playback.h"
#include "features/player/presentation/screens/player_screen/full_screen_controller.h"
#include "features/player/presentation/screens/player_screen/player_guide.h"
#include "features/player/presentation/screens/player_screen/player_lifecycle.h"
#include "features/player/presentation/screens/player_screen/player_media_session.h"
#include "features/player/presentation/screens/player_screen/player_saved_channels.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "features/player/presentation/screens/player_screen/track_selection.h"
#include "portal/portal_providers.h"
#include "shared/channel_number_zap.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

namespace orvo {

// Each part gets references to parts built before it, so the member order in the header is the
// build order. For example, the switcher needs the supervisor, and the media session needs six
// earlier parts. The channel-number lambdas look up the context's services at each call, because
// those services are set only in start().
PlayerScreenState::PlayerScreenState(QObject *parent)
    : ScreenState(parent),
      m_context(std::make_unique<PlayerScreenContext>()),
      m_supervisor(std::make_unique<StreamSupervisor>(*m_context)),
      m_switcher(std::make_unique<ChannelSwitcher>(*m_context, *m_supervisor)),
      m_overlay(std::make_unique<OverlayController>(*m_context)),
      m_fullScreen(std::make_unique<FullScreenController>(*m_context)),
      m_lifecycle(std::make_unique<PlayerLifecycle>(*m_context, *m_supervisor)),
      m_casting(std::make_unique<CastingController>(*m_context, *m_supervisor, *m_switcher)),
      m_castConnection(std::make_unique<CastConnectionFlow>(*m_context, *m_supervisor, *m_switcher, *m_casting)),
      m_castingPanel(std::make_unique<CastingPanel>(*m_context, *m_switcher, *m_casting)),
      m_guide(std::make_unique<PlayerGuide>()),
      m_catchUp(std::make_unique<CatchUpPlayback>(*m_context, *m_supervisor)),
      m_tracks(std::make_unique<TrackSelection>(*m_context, *m_supervisor, *m_switcher)),
      m_mediaSession(std::make_unique<PlayerMediaSession>(*m_context, *m_supervisor, *m_switcher, *m_castingPanel,
                                                          *m_guide, *m_lifecycle)),
      m_saved(std::make_unique<PlayerSavedChannels>(*m_context)),
      m_numbers(std::make_unique<ChannelNumberZap>(
          ChannelNumberZap::Services{
              [this]() -> Scheduler & { return *m_context->services().scheduler; },
              [this]() -> AllChannelsCatalogue & { return *m_context->services().everyChannel; },
              [this]() -> Navigator & { return *m_context->services().navigator; }},
          [this] { return m_switcher->channels(); },
          [this](const LiveStream &channel, const LiveStreamList &list) {
              // A typed number may complete after the screen is gone, so the zap is dropped unless
              // the screen is still mounted.
              if (mounted())
                  m_switcher->zapToChannel(channel, list);
          }))
{
    // Connections and watches are made once for the object's whole life. Neither depends on
    // start() having run.
    wireParts();
    watchProperties();
}

PlayerScreenState::~PlayerScreenState()
{
    // A view that never called teardown() still gets the parts unsubscribed and the timers
    // cancelled. A screen that never started has nothing to undo.
    if (m_started && !m_tornDown)
        teardown();
}

void PlayerScreenState::wireParts()
{
    // Any part can ask for a republish through the context without holding a reference to this
    // object.
    connect(m_context.get(), &PlayerScreenContext::refreshRequested, this, &PlayerScreenState::refresh);
    connect(m_context.get(), &PlayerScreenContext::focusRequested, this, &PlayerScreenState::focusRequested);

    // Tells the view that player() may now return the media player rather than null.
    connect(m_supervisor.get(), &StreamSupervisor::videoSurfaceReady, this, &PlayerScreenState::playerChanged);
    // A picture that stops (a cut, a pause) stops the count of a recent
    // channel; the supervisor reports only the picture that starts.
    connect(m_supervisor.get(), &StreamSupervisor::videoSurfaceReady, this, [this] {
        // The supervisor may report a ready surface more than once. UniqueConnection keeps
        // reportShowing from being connected twice to the same player.
        if (MediaPlayer *player = m_supervisor->player())
            connect(player, &MediaPlayer::playingChanged, this, &PlayerScreenState::reportShowing,
                    Qt::UniqueConnection);
    });
    connect(m_supervisor.get(), &StreamSupervisor::bufferingChanged, this, [this](bool buffering) {
        // The casting controller hears of local buffering before the view is told.
        m_casting->onLocalBuffering(buffering);
        emit bufferingChanged();
    });
    // Looked up at each call, so the supervisor falls back to whichever channel is current at that
    // moment.
    m_supervisor->setFallbackAddress([this] { return m_switcher->currentUrl(); });
    connect(&m_supervisor->recovery(), &StreamRecovery::errorChanged, this, &PlayerScreenState::refresh);
    // A returning network reopens the channel as an automatic retry, not as a user's "Reintentar".
    connect(&m_supervisor->recovery(), &StreamRecovery::networkBack, this, [this] { reopenAfterError(false); });
    connect(&m_supervisor->recovery(), &StreamRecovery::wokeUp, this, &PlayerScreenState::onWake);
    connect(m_supervisor.get(), &StreamSupervisor::openStarted, m_guide.get(), [this] {
        // While casting, the guide is not told of a local open; refresh() settles it instead.
        if (!isCasting())
            m_guide->streamOpening();
    });
    connect(m_supervisor.get(), &StreamSupervisor::openSettled, m_guide.get(), &PlayerGuide::streamSettled);
    // Both the start and the end of an open re-evaluate the recent-channel report, so the count
    // stops while a stream opens.
    connect(m_supervisor.get(), &StreamSupervisor::openStarted, this, &PlayerScreenState::reportShowing);
    connect(m_supervisor.get(), &StreamSupervisor::openSettled, this, &PlayerScreenState::reportShowing);
    // Favourites and the typed number change only published values, so publishing is enough and a
    // full refresh is not needed.
    connect(m_saved.get(), &PlayerSavedChannels::favouritesChanged, this, [this] { m_publisher.publish(); });
    connect(&m_numbers->entry(), &ChannelNumberEntry::changed, this, [this] { m_publisher.publish(); });

    connect(m_switcher.get(), &ChannelSwitcher::channelsChanged, this, &PlayerScreenState::channelsChanged);
    // While a channel plays on a receiver, a switch is sent to the receiver through the casting
    // controller.
    connect(m_switcher.get(), &ChannelSwitcher::castSwitchRequested, m_casting.get(), &CastingController::sendToReceiver);
    connect(m_switcher.get(), &ChannelSwitcher::zapped, m_overlay.get(), &OverlayController::showAfterZap);
    connect(m_switcher.get(), &ChannelSwitcher::selectionStarted, m_overlay.get(),
            &OverlayController::hideGuideForSelection);
    connect(m_switcher.get(), &ChannelSwitcher::selectionSettled, m_overlay.get(),
            &OverlayController::settleAfterSelection);

    // A positive step zaps forward; zero or a negative step zaps back.
    connect(m_overlay.get(), &OverlayController::zapRequested, m_switcher.get(), [this](int step) {
        if (step > 0)
            m_switcher->zapToNext();
        else
            m_switcher->zapToPrevious();
    });

    // The casting controller reads the lifecycle state at each call, not a copy taken now.
    m_casting->setLifecycleState([this] { return m_lifecycle->state(); });

    // Activity in the cast flow restarts the hide timer, so the controls stay up while a receiver
    // is being chosen.
    connect(m_castConnection.get(), &CastConnectionFlow::activity, m_overlay.get(), [this] {
        m_overlay->startHideTimer();
    });
    connect(m_castConnection.get(), &CastConnectionFlow::pickerRequested, this,
            &PlayerScreenState::castPickerRequested);
    connect(m_castConnection.get(), &CastConnectionFlow::pickerCloseRequested, this,
            &PlayerScreenState::castPickerCloseRequested);
    // Finding or losing receivers can change whether the Cast button shows in the television
    // layout.
    connect(m_castConnection->devices(), &CastDeviceListModel::countChanged, this,
            &PlayerScreenState::updateCastButton);
    connect(m_castingPanel.get(), &CastingPanel::receiverPlayingChanged, this,
            &PlayerScreenState::receiverPlayingChanged);
    connect(m_tracks->model(), &TrackListModel::hasChoiceChanged, this, &PlayerScreenState::updateTracksButton);

    connect(m_catchUp.get(), &CatchUpPlayback::liveRequested, this, &PlayerScreenState::goLive);
    // Another channel (zapped to, or chosen in the mini guide) plays live.
    connect(m_switcher.get(), &ChannelSwitcher::selectionStarted, m_catchUp.get(), &CatchUpPlayback::end);
    connect(m_switcher.get(), &ChannelSwitcher::zapped, m_catchUp.get(), &CatchUpPlayback::end);
    connect(m_catchUp.get(), &CatchUpPlayback::catchUpRequested, this, &PlayerScreenState::playCatchUp);
}

// Exposed as a plain QObject for the view.
QObject *PlayerScreenState::catchUp() const { return m_catchUp.get(); }

void PlayerScreenState::goLive()
{
    // Does nothing unless a catch-up programme is playing.
    if (!mounted() || !m_catchUp->active())
        return;
    log(QStringLiteral("📡 Volviendo al directo del canal"));
    m_catchUp->end();
    m_supervisor->clearFailure();
    // The live address comes from the switcher; the supervisor's failure is cleared first, so the
    // reopen starts from no error.
    m_supervisor->openAgain(m_switcher->currentUrl());
    refresh();
}

void PlayerScreenState::playCatchUp(const CatchUpProgramme &programme)
{
    if (!mounted())
        return;
    // A catch-up already playing is ended before the next one begins.
    m_catchUp->end();
    // QList::value returns a default-constructed LiveStream for an out-of-range index, so an
    // invalid index does not crash here.
    const QString address = m_catchUp->begin(m_switcher->channels().value(m_switcher->currentIndex()), programme);
    m_supervisor->clearFailure();
    // An empty catch-up address falls back to the channel's live stream.
    m_supervisor->openAgain(address.isEmpty() ? m_switcher->currentUrl() : address);
    refresh();
}

// --- Properties -------------------------------------------------------------

bool PlayerScreenState::hasError() const { return m_supervisor->hasError(); }
QString PlayerScreenState::errorMessage() const { return m_supervisor->errorMessage(); }
QString PlayerScreenState::errorDetail() const { return m_supervisor->errorDetail(); }
QString PlayerScreenState::errorConnections() const { return m_supervisor->errorConnections(); }
bool PlayerScreenState::isPlayerInitialized() const { return m_supervisor->isPlayerInitialized(); }
bool PlayerScreenState::isCasting() const { return m_context->isCasting(); }
bool PlayerScreenState::showControls() const { return m_overlay->showControls(); }
bool PlayerScreenState::showMiniGuide() const { return m_overlay->showMiniGuide(); }
bool PlayerScreenState::isFullScreen() const { return m_fullScreen->isFullScreen(); }
bool PlayerScreenState::buffering() const { return m_supervisor->buffering(); }
int PlayerScreenState::currentIndex() const { return m_switcher->currentIndex(); }
QString PlayerScreenState::channelName() const { return m_switcher->channelName(); }
QString PlayerScreenState::channelLogo() const { return m_switcher->channelLogo(); }
QObject *PlayerScreenState::programme() const { return m_guide->entry(); }
QAbstractItemModel *PlayerScreenState::channels() const { return m_switcher->model(); }
int PlayerScreenState::channelCount() const { return m_switcher->channelCount(); }
bool PlayerScreenState::mounted() const { return m_context->mounted(); }
// True once the supervisor has any last playing address. An empty address means nothing was handed
// over yet.
bool PlayerScreenState::hasOpened() const { return !m_supervisor->lastPlayingUrl().isEmpty(); }
bool PlayerScreenState::showCastButton() const { return m_showCastButton; }
QAbstractItemModel *PlayerScreenState::castDevices() const { return m_castConnection->devices(); }
bool PlayerScreenState::receiverPlaying() const { return m_castingPanel->receiverPlaying(); }

void PlayerScreenState::updateCastButton()
{
    // Outside the television layout as on a small screen; and on the desktop
    // at any size once a receiver is known, so a normal window can cast too.
    const bool show = !m_televisionLayout || m_castConnection->devices()->count() > 0;
    // The signal is emitted only on a real change, so repeated calls cost nothing.
    if (show == m_showCastButton)
        return;
    m_showCastButton = show;
    emit showCastButtonChanged();
}

QAbstractItemModel *PlayerScreenState::tracks() const { return m_tracks->model(); }
bool PlayerScreenState::showTracksButton() const { return m_showTracksButton; }

void PlayerScreenState::updateTracksButton()
{
    // The receiver plays what it plays: the choice is for the local stream.
    const bool show = m_tracks->model()->hasChoice() && !isCasting();
    if (show == m_showTracksButton)
        return;
    m_showTracksButton = show;
    emit showTracksButtonChanged();
}

QObject *PlayerScreenState::player() const
{
    // Null until the supervisor has a video surface, even if a player object already exists.
    return m_supervisor->hasVideoSurface() ? m_supervisor->player() : nullptr;
}


// --- Refresh ----------------------------------------------------------------

void PlayerScreenState::watchProperties()
{
    // Until the first refresh the view is taken to show each property's
    // default, the controls shown.
    PropertyPublisher &p = m_publisher;
    // Each watch pairs a getter with its NOTIFY signal. publish() re-reads each getter and emits
    // the signal for each value that changed.
    p.watch(this, &PlayerScreenState::hasError, &PlayerScreenState::hasErrorChanged);
    p.watch(this, &PlayerScreenState::errorMessage, &PlayerScreenState::errorMessageChanged);
    p.watch(this, &PlayerScreenState::errorDetail, &PlayerScreenState::errorDetailChanged);
    p.watch(this, &PlayerScreenState::errorConnections, &PlayerScreenState::errorConnectionsChanged);
    p.watch(this, &PlayerScreenState::isPlayerInitialized, &PlayerScreenState::isPlayerInitializedChanged);
    p.watch(this, &PlayerScreenState::isCasting, &PlayerScreenState::isCastingChanged);
    p.watch(this, &PlayerScreenState::showControls, &PlayerScreenState::showControlsChanged, true);
    p.watch(this, &PlayerScreenState::showMiniGuide, &PlayerScreenState::showMiniGuideChanged);
    p.watch(this, &PlayerScreenState::isFullScreen, &PlayerScreenState::isFullScreenChanged);
    p.watch(this, &PlayerScreenState::hasOpened, &PlayerScreenState::hasOpenedChanged);
    p.watch(this, &PlayerScreenState::currentIndex, &PlayerScreenState::currentIndexChanged);
    p.watch(this, &PlayerScreenState::channelName, &PlayerScreenState::channelNameChanged);
    p.watch(this, &PlayerScreenState::channelLogo, &PlayerScreenState::channelLogoChanged);
    // These two are also published directly when favourites or the number entry change.
    p.watch(this, &PlayerScreenState::isFavourite, &PlayerScreenState::isFavouriteChanged);
    p.watch(this, &PlayerScreenState::numberEntryText, &PlayerScreenState::numberEntryTextChanged);
}

// Passes the current channel to the saved-channels part when it is really on screen, and nullopt
// otherwise. Each call replaces the previous report.
void PlayerScreenState::reportShowing()
{
    // Ten seconds of the current channel's own picture make it recent: not
    // while it opens (nor during a switch's pause), fails or plays on a
    // receiver.
    std::optional<LiveStream> shown;
    const LiveStreamList &channels = m_switcher->channels();
    const int index = m_switcher->currentIndex();
    // All conditions must hold. The final comparison checks that the last address handed to the
    // player is this channel's own stream address. For example, just after a zap from index 2 to
    // index 3, the player still holds channel 2's address, so channel 3 does not count yet.
    if (mounted() && !isCasting() && !hasError() && !m_supervisor->isOpening() && m_supervisor->isPlaying()
        && index >= 0 && index < channels.size()
        && m_context->streamAddress(channels[index]) == m_supervisor->lastPlayingUrl())
        shown = channels[index];
    m_saved->showing(shown);
}

bool PlayerScreenState::isFavourite() const
{
    const LiveStreamList &channels = m_switcher->channels();
    const int index = m_switcher->currentIndex();
    // False while the index is out of range, for example -1 before the switcher is set up.
    return index >= 0 && index < channels.size() && m_saved->isFavourite(channels[index].streamId);
}

QString PlayerScreenState::numberEntryText() const { return m_numbers->entry().display(); }

void PlayerScreenState::toggleFavourite()
{
    const LiveStreamList &channels = m_switcher->channels();
    const int index = m_switcher->currentIndex();
    // An out-of-range index, or a call after teardown, leaves the favourites unchanged.
    if (mounted() && index >= 0 && index < channels.size())
        m_saved->toggleFavourite(channels[index]);
}

// Re-publishes the properties, then brings the derived state in line: the tracks button, the
// guide's channel, the guide's settled state while casting, and the recent-channel report.
void PlayerScreenState::refresh()
{
    // Slots of the NOTIFY signals may change the casting state during publish(). The guide then
    // follows the value that was published.
    const bool casting = isCasting(); // as published, whatever the signals' slots do
    m_publisher.publish();
    updateTracksButton();
    // The guide follows the current channel; nothing of a local open is
    // under way while the receiver plays.
    if (mounted()) {
        const LiveStreamList &channels = m_switcher->channels();
        const int index = m_switcher->currentIndex();
        // The guide gets an empty id when no channel is current.
        m_guide->setChannel(index >= 0 && index < channels.size() ? channels[index].streamId : QString());
    }
    // While casting there is no local open, so the guide must not wait for one.
    if (casting)
        m_guide->streamSettled();
    reportShowing();
    emit refreshed();
}

// --- Screen life ------------------------------------------------------------

void PlayerScreenState::start(const QVariant &args)
{
    // Runs at most once, and not without providers to build the services from.
    if (m_started || !providers())
        return;
    // The services go into the context first, because every later step and the channel-number
    // lambdas read them from there.
    m_context->setServices(PlayerServices::from(*providers()));
    m_saved->start();

    // The started flag and mounted state are set before any part is subscribed, so guarded calls
    // that arrive during the rest of start() are acted on.
    m_started = true;
    m_context->setMounted(true);
    // Without a preferences store to read a session from, there is no guide.
    if (ProgrammeGuide *guide = providers()->tryRead(programmeGuideProvider))
        m_guide->setGuide(guide);
    // Focus handles belong to the view; the lifecycle comes first.
    m_lifecycle->subscribe();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // Remembered so that teardown() removes the filter only if it was installed.
        app->installEventFilter(this);
        m_keyHandlerInstalled = true;
    }
    m_context->services().wakeLock->enable();
    // The device type needs no check here: the desktop build is never a
    // television device.
    const PlaybackArgs playback = args.value<PlaybackArgs>();
    // The switcher must hold the channel list and position before currentUrl() is read below.
    m_switcher->setUp(playback);
    QString address;
    // A catch-up programme in the arguments plays instead of the live stream. An empty address
    // from begin() falls back to live.
    if (playback.catchUp)
        address = m_catchUp->begin(playback.channel, *playback.catchUp);
    m_supervisor->loadStream(address.isEmpty() ? m_switcher->currentUrl() : address);
    // Recovery starts watching only after the first load is under way.
    m_supervisor->recovery().start();
    m_overlay->startHideTimer();
    // The video takes the focus at once. After the next frame the overlay group takes it if the
    // controls are still shown.
    emit focusRequested(QStringLiteral("video"));
    m_context->afterNextFrame([this] {
        if (m_overlay->showControls())
            emit focusRequested(QStringLiteral("ui"));
    });
    // Picture-in-picture does not exist on the desktop: nothing to set up.
    m_castConnection->subscribe();
    m_castingPanel->subscribe();
    m_casting->installListeners();
    m_tracks->subscribe();
    m_mediaSession->subscribe();
    // The desktop media controls are optional: without them the media session is still subscribed
    // for the media keys.
    if (MprisService *controls = m_context->services().mediaControls)
        controls->attach(m_mediaSession.get());
    emit mountedChanged();
    // The first refresh publishes everything, replacing the defaults the view assumed.
    refresh();
}

void PlayerScreenState::teardown()
{
    // The torn-down flag is set before the started check, so teardown runs at most once, whether
    // or not start ran.
    if (m_tornDown)
        return;
    m_tornDown = true;
    if (!m_started)
        return;
    // Unmounting comes first, so every mounted() guard rejects calls that unsubscribing may
    // trigger.
    m_context->setMounted(false);
    // Nothing counts as showing once the screen is gone, and a half-typed channel number is
    // dropped.
    m_saved->showing(std::nullopt);
    m_numbers->entry().cancel();

    m_supervisor->cancelPlayerSubscriptions();
    m_casting->cancelListeners();
    m_castConnection->unsubscribe();
    m_castingPanel->unsubscribe();
    m_guide->teardown();
    m_tracks->unsubscribe();
    m_mediaSession->unsubscribe();
    if (MprisService *controls = m_context->services().mediaControls)
        controls->detach(m_mediaSession.get());
    m_lifecycle->unsubscribe();
    // Only a filter that start() installed is removed.
    if (m_keyHandlerInstalled) {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(this);
        m_keyHandlerInstalled = false;
    }
    // Screen orientations do not exist on the desktop.
    // The Cast session itself goes on: a receiver keeps playing.
    m_context->setCasting(false);
    // Picture-in-picture has nothing to release here.
    m_overlay->cancelTimers();
    // Nothing of this screen may run after it is gone: the retry, reconnect,
    // switch and look-again timers go too, and so does a first load that has
    // not started yet.
    m_context->cancelAll();
    // Matches the enable() in start().
    m_context->services().wakeLock->disable();
    log(QStringLiteral("💀 PLAYER DISPOSED"));
    // A first load in the middle of its steps releases the player itself at
    // its next step; any other player (initialised, failed to configure, or
    // never configured) is released now, without waiting.
    m_supervisor->releaseAtTeardown();
    // Lets the view see mounted turn false after every part has stopped.
    emit mountedChanged();
}

void PlayerScreenState::setViewSize(qreal width, qreal height)
{
    // The compact threshold is a height under 350: a height of 349 is compact, 350 is not.
    const bool television = televisionLayoutFor(QSizeF(width, height));
    const bool compact = height < 350;
    const bool televisionChanged = television != m_televisionLayout;
    const bool compactChanged = compact != m_isCompact;
    // Both fields are stored before either signal fires, so a slot that reads both sees the new
    // pair.
    m_televisionLayout = television;
    m_isCompact = compact;
    if (televisionChanged)
        emit televisionLayoutChanged();
    if (compactChanged)
        emit isCompactChanged();
    // The Cast button depends on the television layout, so it is reconsidered at every size.
    updateCastButton();
}

void PlayerScreenState::leave()
{
    if (!mounted() || m_leaving)
        return;
    Navigator *navigator = m_context->services().navigator;
    // Without a navigator nothing happens, and the leaving flag stays false, so a later press can
    // still leave.
    if (!navigator)
        return;
    // One pop per screen, however often "Volver" is pressed.
    m_leaving = true;
    // The flag is never cleared, so later presses do nothing while the pop completes.
    navigator->pop(m_switcher->closingResult());
}

// The user's retry: byUser is true.
void PlayerScreenState::retryAfterError() { reopenAfterError(true); }

void PlayerScreenState::onWake(qint64 sleptMs)
{
    // Ignored while casting, because the local player is not what plays.
    if (!mounted() || isCasting())
        return;
    if (!hasError()) {
        // Without an error, the supervisor decides from the length of the sleep whether to reopen.
        m_supervisor->reopenAfterWake(sleptMs);
        return;
    }
    StreamRecovery::logWake(sleptMs);
    // With an error showing, the wake is logged and the channel reopens as an automatic retry.
    reopenAfterError(false);
}

void PlayerScreenState::reopenAfterError(bool byUser)
{
    // Acts only on a shown error outside casting, and only when there is a current address to
    // reopen.
    if (!mounted() || !hasError() || isCasting())
        return;
    const QString address = m_switcher->currentUrl();
    if (address.isEmpty())
        return;
    m_supervisor->clearFailure();
    m_overlay->revealControls();
    // The first refresh shows the cleared error and the revealed controls before the open starts.
    // The second publishes the state the open left behind.
    refresh();
    m_supervisor->openAgain(address, byUser);
    refresh();
    // As at the first show: controls up, the video's focus, then the
    // overlay group's after the next frame.
    m_overlay->startHideTimer();
    emit focusRequested(QStringLiteral("video"));
    m_context->afterNextFrame([this] {
        if (m_overlay->showControls())
            emit focusRequested(QStringLiteral("ui"));
    });
}

void PlayerScreenState::replaceArgs(const QVariant &args)
{
    // Arguments that do not hold PlaybackArgs are ignored.
    if (!mounted() || !args.canConvert<PlaybackArgs>())
        return;
    m_switcher->replaceArgs(args.value<PlaybackArgs>());
}

// --- Delegation to the parts ------------------------------------------------

void PlayerScreenState::selectChannel(int index)
{
    // Each forwarding call below does nothing once the screen is unmounted, so a late call from
    // the view after teardown has no effect.
    if (mounted())
        m_switcher->selectChannel(index);
}

void PlayerScreenState::onCarouselInteraction(bool settled)
{
    if (mounted())
        m_overlay->onCarouselInteraction(settled);
}

void PlayerScreenState::wakeControls()
{
    if (mounted())
        m_overlay->wakeControls();
}

void PlayerScreenState::onScreenTap()
{
    if (mounted())
        m_overlay->onScreenTap();
}

void PlayerScreenState::onBadgeTap()
{
    if (mounted())
        m_overlay->onBadgeTap();
}

void PlayerScreenState::toggleFullScreen()
{
    if (mounted())
        m_fullScreen->toggleFullScreen();
}

void PlayerScreenState::onFullScreenButton()
{
    if (mounted())
        m_fullScreen->onFullScreenButton();
}

void PlayerScreenState::handleCastConnection()
{
    if (mounted())
        m_castConnection->handleCastConnection();
}

void PlayerScreenState::selectCastDevice(int index)
{
    if (mounted())
        m_castConnection->onDeviceTapped(index);
}

void PlayerScreenState::castPlayPause()
{
    if (mounted())
        m_castingPanel->playPause();
}

void PlayerScreenState::castStop()
{
    if (mounted())
        m_castingPanel->stop();
}

void PlayerScreenState::castLeave()
{
    if (mounted())
        m_castingPanel->leaveCasting();
}

void PlayerScreenState::castPlayHere()
{
    if (mounted())
        m_castingPanel->playHere();
}

void PlayerScreenState::showTracks()
{
    // Does nothing while the button is hidden, for example during casting.
    if (!mounted() || !m_showTracksButton)
        return;
    // Restarts the hide timer so the controls do not vanish under the opening list.
    m_overlay->startHideTimer();
    emit trackPickerRequested();
}

void PlayerScreenState::chooseTrack(int row)
{
    if (!mounted())
        return;
    m_tracks->choose(row);
    // The hide timer restarts after a choice as well.
    m_overlay->startHideTimer();
}

// --- Keys, gestures and back ------------------------------------------------

bool PlayerScreenState::eventFilter(QObject *watched, QEvent *event)
{
    // A key press reaches the window first and is then passed on to its
    // items; looking at it on the window sees each press once, before any
    // element's handler.
    if (event->type() == QEvent::KeyPress && qobject_cast<QWindow *>(watched)) {
        // The event's type was checked as KeyPress, so the cast is valid. Returning true consumes
        // the press before any item sees it.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (handleHardwareKeyEvent(key->key(), key->isAutoRepeat()))
            return true;
    }
    // Every other event, and any key press not handled, continues normally.
    return QObject::eventFilter(watched, event);
}

// Keys are checked in a fixed order: media keys, then digits, Escape, F11 and catch-up keys. The
// first handler that accepts a key consumes it.
bool PlayerScreenState::handleHardwareKeyEvent(int key, bool isAutoRepeat)
{
    // Auto-repeated presses are never acted on, and nothing is consumed after teardown.
    if (!mounted() || isAutoRepeat)
        return false;
    // The keyboard's media keys act wherever the focus is.
    if (m_mediaSession->handleMediaKey(key))
        return true;
    // Digits type a channel number (the keys act on the entry while it
    // shows); the number zaps as Right and Left do.
    if (!m_castPickerOpen && !m_trackPickerOpen && m_context->services().everyChannel && m_numbers->entry().handleKey(key))
        return true;
    // An open picker takes Escape for itself (it closes without a choice).
    if (key == Qt::Key_Escape && m_fullScreen->isFullScreen() && !m_castPickerOpen && !m_trackPickerOpen) {
        m_fullScreen->toggleFullScreen();
        return true;
    }
    // F11, the desktop's full-screen key, goes both ways.
    if (key == Qt::Key_F11 && !m_castPickerOpen && !m_trackPickerOpen) {
        m_fullScreen->toggleFullScreen();
        return true;
    }
    if (m_catchUp->handleKey(key))
        return true;
    // An unconsumed key still counts as activity for the overlay, and returning false lets the
    // view's own handlers see it.
    m_overlay->onKeyPressed();
    return false;
}

bool PlayerScreenState::handleVideoKey(int key, bool isAutoRepeat)
{
    // Neither the video nor the root acts on keys while the error view shows.
    if (!mounted() || isAutoRepeat || hasError())
        return false;
    return m_overlay->handleVideoKey(key);
}

bool PlayerScreenState::handleRootKey(int key, bool isAutoRepeat)
{
    if (!mounted() || isAutoRepeat || hasError())
        return false;
    return m_overlay->handleRootKey(key);
}

void PlayerScreenState::onTapLayerSwipe(qreal velocityY)
{
    if (mounted())
        m_overlay->onTapLayerSwipe(velocityY);
}

void PlayerScreenState::onScreenSwipe(qreal velocityY, bool reported)
{
    if (mounted())
        m_overlay->onScreenSwipe(velocityY, reported);
}

// Back is handled in order: the error view or an unavailable catch-up leaves at once, a playing
// catch-up returns to live, and otherwise the overlay decides.
void PlayerScreenState::handleBack()
{
    if (!mounted())
        return;
    if (hasError() || m_catchUp->unavailable()) {
        // The error view has no handling of its own: back closes it.
        leave();
        return;
    }
    if (m_catchUp->active()) {
        goLive();
        return;
    }
    // The overlay returns true when back should leave. Leaving happens only if the screen is still
    // mounted after the overlay's handling.
    if (m_overlay->handleBack() && mounted())
        leave();
}

} // namespace orvo
