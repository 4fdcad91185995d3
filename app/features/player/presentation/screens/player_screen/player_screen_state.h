#pragma once
// State of the live player screen, as its QML view binds to it: the
// properties the view shows and the calls it forwards input to. It is a thin
// facade over focused parts that it owns and wires together:
//   - StreamSupervisor: the one media player, opening, supervision, recovery;
//   - ChannelSwitcher: the channel list and position, zapping, guide choices;
//   - OverlayController: controls and mini guide, their timers, keys, gestures;
//   - FullScreenController and PlayerLifecycle: the window and the app's life;
//   - CastingController: the Cast session and the receiver;
//   - CastConnectionFlow: the Cast button, the device picker
//     and the connection to the chosen receiver;
//   - CastingPanel: the panel's actions while a channel plays on a receiver.
//   - PlayerGuide: the playing channel's programme guide.
//   - TrackSelection: "Audio y subtítulos", the choice and its memory.
//   - PlayerMediaSession: the screen as the desktop's media controls and
//     the keyboard's media keys drive it.
// Here live the start sequence and the teardown, which span every part, and
// the refresh that turns state changes into the view's NOTIFY signals.
#include "core/providers/screen_state.h"
#include "core/utils/property_publisher.h"
#include "features/player/domain/playback_args.h"
#include "features/player/presentation/screens/player_screen/channel_switcher.h"
#include "features/player/presentation/screens/player_screen/overlay_controller.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>
#include <memory>

namespace orvo {

class CastConnectionFlow;
class ChannelNumberZap;
class CastingController;
class CastingPanel;
class FullScreenController;
class PlayerGuide;
class PlayerLifecycle;
class PlayerMediaSession;
class PlayerSavedChannels;
class PlayerScreenContext;
class StreamSupervisor;
class TrackSelection;

// The base is named with its namespace so that the QML type description
// (qmltyperegistrar) finds it.
class PlayerScreenState : public orvo::ScreenState
{
    Q_OBJECT
    QML_ELEMENT

    // Which of the view's states applies: error view, progress indicator,
    // or the layers over the video.
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    // Under the message: why the provider refused, or that the player waits
    // for the network; and the account's connections when their limit is
    // the cause. Empty when there is nothing to say.
    Q_PROPERTY(QString errorDetail READ errorDetail NOTIFY errorDetailChanged)
    Q_PROPERTY(QString errorConnections READ errorConnections NOTIFY errorConnectionsChanged)
    Q_PROPERTY(bool isPlayerInitialized READ isPlayerInitialized NOTIFY isPlayerInitializedChanged)
    Q_PROPERTY(bool isCasting READ isCasting NOTIFY isCastingChanged)
    Q_PROPERTY(bool showControls READ showControls NOTIFY showControlsChanged)
    Q_PROPERTY(bool showMiniGuide READ showMiniGuide NOTIFY showMiniGuideChanged)
    Q_PROPERTY(bool isFullScreen READ isFullScreen NOTIFY isFullScreenChanged)
    // Something was handed to the player (or the receiver): false shows the
    // loading overlay, true the buffering indicator and the channel badge.
    Q_PROPERTY(bool hasOpened READ hasOpened NOTIFY hasOpenedChanged)
    Q_PROPERTY(bool buffering READ buffering NOTIFY bufferingChanged)
    // The current channel.
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(QString channelName READ channelName NOTIFY channelNameChanged)
    Q_PROPERTY(QString channelLogo READ channelLogo NOTIFY channelLogoChanged)
    // What is on the current channel now and next (a GuideEntry); its texts
    // are empty when the portal has no guide for it.
    Q_PROPERTY(QObject *programme READ programme CONSTANT)
    // The channel list of the mini guide (and of the casting panel).
    Q_PROPERTY(QAbstractItemModel *channels READ channels CONSTANT)
    Q_PROPERTY(int channelCount READ channelCount NOTIFY channelsChanged)
    // The media player for the video item; null until the first load has
    // configured it and made its video surface.
    Q_PROPERTY(QObject *player READ player NOTIFY playerChanged)
    // Layout conditions from the size the view reports (setViewSize): the
    // television-style layout of a large window, and a compact one.
    Q_PROPERTY(bool televisionLayout READ televisionLayout NOTIFY televisionLayoutChanged)
    Q_PROPERTY(bool isCompact READ isCompact NOTIFY isCompactChanged)
    Q_PROPERTY(bool mounted READ mounted NOTIFY mountedChanged)
    // Casting: the top bar's Cast button (outside the television layout, and at any
    // size while receivers are known), the picker's rows, the receiver's
    // play state for the panel's pause/play button.
    Q_PROPERTY(bool showCastButton READ showCastButton NOTIFY showCastButtonChanged)
    Q_PROPERTY(QAbstractItemModel *castDevices READ castDevices CONSTANT)
    Q_PROPERTY(bool receiverPlaying READ receiverPlaying NOTIFY receiverPlayingChanged)
    // "Audio y subtítulos": its rows (a TrackListModel), and its button,
    // shown while the local stream has a choice to offer.
    Q_PROPERTY(QAbstractItemModel *tracks READ tracks CONSTANT)
    Q_PROPERTY(bool showTracksButton READ showTracksButton NOTIFY showTracksButtonChanged)
    // The current channel is a favourite (the top bar's star).
    Q_PROPERTY(bool isFavourite READ isFavourite NOTIFY isFavouriteChanged)
    // The channel number being typed ("1 2 _"); empty when none is.
    Q_PROPERTY(QString numberEntryText READ numberEntryText NOTIFY numberEntryTextChanged)

public:
    explicit PlayerScreenState(QObject *parent = nullptr);
    ~PlayerScreenState() override;

    static constexpr int kHideControlsMs = OverlayController::kHideControlsMs;
    static constexpr int kSwitchPauseMs = ChannelSwitcher::kSwitchPauseMs;

    // --- Properties -------------------------------------------------------
    bool hasError() const;
    QString errorMessage() const;
    QString errorDetail() const;
    QString errorConnections() const;
    bool isPlayerInitialized() const;
    bool isCasting() const;
    bool showControls() const;
    bool showMiniGuide() const;
    bool isFullScreen() const;
    bool hasOpened() const;
    bool buffering() const;
    int currentIndex() const;
    QString channelName() const;
    QString channelLogo() const;
    QObject *programme() const;
    QAbstractItemModel *channels() const;
    int channelCount() const;
    QObject *player() const;
    bool televisionLayout() const { return m_televisionLayout; }
    bool isCompact() const { return m_isCompact; }
    bool mounted() const;
    bool showCastButton() const;
    QAbstractItemModel *castDevices() const;
    bool receiverPlaying() const;
    QAbstractItemModel *tracks() const;
    bool showTracksButton() const;
    bool isFavourite() const;
    QString numberEntryText() const;

    // --- Screen life ------------------------------------------------------
    // The start sequence, run once when the screen is first shown. `args`
    // holds a PlaybackArgs.
    Q_INVOKABLE void start(const QVariant &args);
    // The screen's arguments were replaced while it is shown.
    Q_INVOKABLE void replaceArgs(const QVariant &args);
    // Runs once; also run by the destructor when the view did not call it.
    Q_INVOKABLE void teardown();
    // The view's size, reported on every change (layout conditions).
    Q_INVOKABLE void setViewSize(qreal width, qreal height);
    // "Volver": leaves the screen (pops it off the navigation stack once),
    // handing back what it was showing (ChannelSwitcher::closingResult).
    Q_INVOKABLE void leave();
    // "Reintentar" in the error view: the current channel opens again with a
    // fresh retry budget, as at the first open.
    Q_INVOKABLE void retryAfterError();

    // --- Channel switching ------------------------------------------------
    // A channel chosen in the mini guide (its index in channels).
    Q_INVOKABLE void selectChannel(int index);
    // The top bar's star: the current channel added to or removed from
    // the favourites.
    Q_INVOKABLE void toggleFavourite();
    // The carousel's interaction report: settled is true when a scroll ended.
    Q_INVOKABLE void onCarouselInteraction(bool settled);

    // --- Overlays --------------------------------------------------------
    // Pointer movement over the screen.
    Q_INVOKABLE void wakeControls();
    // A tap on the tap layer: the controls show or hide.
    Q_INVOKABLE void onScreenTap();
    // A tap on the channel badge.
    Q_INVOKABLE void onBadgeTap();

    // --- Window -----------------------------------------------------------
    // A double tap on the video.
    Q_INVOKABLE void toggleFullScreen();
    // The full-screen button's press (logs it, then toggles).
    Q_INVOKABLE void onFullScreenButton();

    // --- Keys (Qt::Key values; repeats are never acted on) ----------------
    // The application-wide handler. start() installs it as an application
    // event filter that sees every key press first; the view does not call it.
    bool handleHardwareKeyEvent(int key, bool isAutoRepeat = false);
    // The video's handler (when the video has the focus).
    Q_INVOKABLE bool handleVideoKey(int key, bool isAutoRepeat = false);
    // The root's handler (when nothing inside took the key).
    Q_INVOKABLE bool handleRootKey(int key, bool isAutoRepeat = false);

    // --- Gestures and back ------------------------------------------------
    // End of a vertical drag on the tap layer, in logical px/s (upward
    // negative); pass 0 when the toolkit reported no speed.
    Q_INVOKABLE void onTapLayerSwipe(qreal velocityY);
    // End of a vertical drag anywhere else; `reported` false when there was
    // no speed (then it is ignored).
    Q_INVOKABLE void onScreenSwipe(qreal velocityY, bool reported = true);
    // A back request (system or toolkit). Never closes the screen by itself:
    // the first hides the overlays, the next leaves. In the error state it
    // leaves at once.
    Q_INVOKABLE void handleBack();

    // --- Cast -------------------------------------------------------------
    // The Cast button: the picker opens (castPickerRequested).
    Q_INVOKABLE void handleCastConnection();
    // A row of the picker was chosen (its index in castDevices).
    Q_INVOKABLE void selectCastDevice(int index);
    // The view reports whether the picker is open: Escape then closes the
    // picker rather than leaving full screen.
    Q_INVOKABLE void setCastPickerOpen(bool open) { m_castPickerOpen = open; }
    // The casting panel's buttons.
    Q_INVOKABLE void castPlayPause();
    Q_INVOKABLE void castStop();
    Q_INVOKABLE void castLeave();
    Q_INVOKABLE void castPlayHere();

    // --- Audio and subtitles ----------------------------------------------
    // The button: the list opens (trackPickerRequested).
    Q_INVOKABLE void showTracks();
    // A row of `tracks` was chosen.
    Q_INVOKABLE void chooseTrack(int row);
    // The view reports whether the list is open (Escape closes it first).
    Q_INVOKABLE void setTrackPickerOpen(bool open) { m_trackPickerOpen = open; }

    // The parts, for tests that look inside the screen.
    StreamSupervisor &supervisor() const { return *m_supervisor; }
    ChannelSwitcher &switcher() const { return *m_switcher; }
    OverlayController &overlay() const { return *m_overlay; }
    CastingController &casting() const { return *m_casting; }
    CastConnectionFlow &castConnection() const { return *m_castConnection; }
    CastingPanel &castingPanel() const { return *m_castingPanel; }
    PlayerGuide &guide() const { return *m_guide; }
    TrackSelection &trackSelection() const { return *m_tracks; }
    PlayerMediaSession &mediaSession() const { return *m_mediaSession; }

signals:
    void hasErrorChanged();
    void errorMessageChanged();
    void errorDetailChanged();
    void errorConnectionsChanged();
    void isPlayerInitializedChanged();
    void isCastingChanged();
    void showControlsChanged();
    void showMiniGuideChanged();
    void isFullScreenChanged();
    void hasOpenedChanged();
    void bufferingChanged();
    void currentIndexChanged();
    void channelNameChanged();
    void channelLogoChanged();
    void channelsChanged();
    void playerChanged();
    void televisionLayoutChanged();
    void isCompactChanged();
    void mountedChanged();
    void showCastButtonChanged();
    void receiverPlayingChanged();
    void showTracksButtonChanged();
    void trackPickerRequested();
    void isFavouriteChanged();
    void numberEntryTextChanged();
    // The device picker opens; the view closes it on castPickerCloseRequested.
    void castPickerRequested();
    void castPickerCloseRequested();
    // A focus move for the view: "video" (the video's handle), "ui" (the
    // overlay group), "overlay" (the first focusable control inside the
    // overlay group), "down" (one step downwards from the focused element).
    void focusRequested(const QString &target);
    // Emitted after every refresh, whether or not a property changed.
    void refreshed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void wireParts();
    // The view's properties, published by every refresh.
    void watchProperties();
    void refresh();
    // The channel opens again after the error view, as at the first show
    // (controls up, focus on the video). `byUser`: "Reintentar".
    void reopenAfterError(bool byUser);
    void onWake(qint64 sleptMs);
    void updateCastButton();
    void updateTracksButton();
    // What the picture shows now, for the channels watched recently.
    void reportShowing();

    // The parts go before the context they share.
    std::unique_ptr<PlayerScreenContext> m_context;
    std::unique_ptr<StreamSupervisor> m_supervisor;
    std::unique_ptr<ChannelSwitcher> m_switcher;
    std::unique_ptr<OverlayController> m_overlay;
    std::unique_ptr<FullScreenController> m_fullScreen;
    std::unique_ptr<PlayerLifecycle> m_lifecycle;
    std::unique_ptr<CastingController> m_casting;
    std::unique_ptr<CastConnectionFlow> m_castConnection;
    std::unique_ptr<CastingPanel> m_castingPanel;
    std::unique_ptr<PlayerGuide> m_guide;
    std::unique_ptr<TrackSelection> m_tracks;
    std::unique_ptr<PlayerMediaSession> m_mediaSession;
    std::unique_ptr<PlayerSavedChannels> m_saved;
    std::unique_ptr<ChannelNumberZap> m_numbers;

    bool m_televisionLayout = false;
    bool m_isCompact = false;
    bool m_keyHandlerInstalled = false;
    bool m_started = false;
    bool m_tornDown = false;
    bool m_leaving = false;
    bool m_castPickerOpen = false;
    bool m_trackPickerOpen = false;
    bool m_showTracksButton = false;
    bool m_showCastButton = true; // not the television layout until a size says so
    PropertyPublisher m_publisher;
};

} // namespace orvo
