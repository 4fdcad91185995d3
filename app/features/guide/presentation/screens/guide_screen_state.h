#pragma once
// State of the guide screen ("Guía"), as its QML view binds to it: the
// channel rows (a category's channels), the two hours in view, the focused
// programme with its texts, and the calls the view forwards input to. The
// cursor and key rules live in GuideGrid; the listings come from the full
// guide, which the view's GuideInterest tells what is in view. Enter leads
// into the player (live, or a programme of the archive as catch-up), with
// the guide's rows as the player's channel list.
#include "core/platform/scheduler.h"
#include "core/providers/screen_state.h"
#include "features/guide/presentation/screens/guide_grid.h"
#include "shared/channel_list_model.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QQmlEngine>
#include <QVariant>
#include <functional>

namespace orvo {

class FullGuide;

// The base is named with its namespace so that the QML type description
// (qmltyperegistrar) finds it.
class GuideScreenState : public orvo::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *channels READ channels CONSTANT)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowsChanged)
    Q_PROPERTY(QString title READ title NOTIFY rowsChanged)
    Q_PROPERTY(int focusedRow READ focusedRow NOTIFY focusChanged)
    // The time axis, UTC milliseconds (numbers for QML).
    Q_PROPERTY(double viewStartMs READ viewStartMs NOTIFY viewChanged)
    Q_PROPERTY(double spanMs READ spanMs CONSTANT)
    Q_PROPERTY(double nowMs READ nowMs NOTIFY nowChanged)
    // The focused block: its programme's texts (empty for "no information").
    Q_PROPERTY(double focusedStartMs READ focusedStartMs NOTIFY focusChanged)
    Q_PROPERTY(double focusedEndMs READ focusedEndMs NOTIFY focusChanged)
    Q_PROPERTY(QString focusedTitle READ focusedTitle NOTIFY focusChanged)
    Q_PROPERTY(QString focusedTimes READ focusedTimes NOTIFY focusChanged)
    Q_PROPERTY(QString focusedDescription READ focusedDescription NOTIFY focusChanged)
    Q_PROPERTY(QString focusedStatus READ focusedStatus NOTIFY focusChanged)
    // Moves on every change of a row's listings: blocks are read again.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    // The details of a programme that cannot be played (Enter on it).
    Q_PROPERTY(bool detailsShown READ detailsShown NOTIFY detailsShownChanged)

public:
    // How often the line at the current time moves.
    static constexpr int kNowTickMs = 30 * 1000;

    explicit GuideScreenState(QObject *parent = nullptr);
    ~GuideScreenState() override;

    // The UTC wall clock; the scheduler's clock moves it in tests.
    void setWallClock(std::function<qint64()> wallClockMs) { m_wallClockMs = std::move(wallClockMs); }

    QAbstractItemModel *channels() { return &m_model; }
    int rowCount() const { return m_grid.rowCount(); }
    QString title() const { return m_title; }
    int focusedRow() const { return m_grid.focusedRow(); }
    double viewStartMs() const { return double(m_grid.viewStartMs()); }
    double spanMs() const { return double(GuideGrid::kSpanMs); }
    double nowMs() const { return double(m_now); }
    double focusedStartMs() const { return double(m_grid.focusedBlock().startMs); }
    double focusedEndMs() const { return double(m_grid.focusedBlock().endMs); }
    QString focusedTitle() const;
    QString focusedTimes() const;
    QString focusedDescription() const;
    QString focusedStatus() const;
    int revision() const { return m_revision; }
    bool detailsShown() const { return m_detailsShown; }
    const GuideGrid &grid() const { return m_grid; }

    // `args`: a PlaybackArgs (the rows, and the channel to start on) and
    // the title, as the home screen pushes them.
    Q_INVOKABLE void start(const QVariant &args, const QString &title = QString());
    Q_INVOKABLE void teardown();
    // A key press (Qt::Key); true when taken. Repeats move the focus too.
    Q_INVOKABLE bool handleKey(int key, bool isAutoRepeat = false);
    // Rows the view shows at once (the page keys move by it).
    Q_INVOKABLE void setRowsPerPage(int rows) { m_grid.setRowsPerPage(rows); }
    // The blocks of `row` between two times, laid out on an axis `axisWidth`
    // pixels wide: maps with "startMs", "x" and "width" (pixels, inside the
    // axis), "title" and "kind" ("none", "past", "archive", "now", "future");
    // the view binds the focus border to focusedRow and focusedStartMs.
    // `revision` only makes a binding read them again.
    Q_INVOKABLE QVariantList blocksFor(int row, double fromMs, double toMs, double axisWidth, int revision = 0) const;
    // The mouse: a click focuses the block under it; a click on the
    // focused block acts as Enter.
    Q_INVOKABLE void clickAt(int row, double timeMs);
    // Shift+wheel and horizontal drags move the view in time.
    Q_INVOKABLE void scrollTime(double deltaMs);
    // A row's channel number and archive (for the row header).
    Q_INVOKABLE QString channelNumber(int row) const;
    Q_INVOKABLE bool channelHasArchive(int row) const;
    Q_INVOKABLE void closeDetails();
    Q_INVOKABLE void close();

signals:
    void rowsChanged();
    void focusChanged();
    // The time in view moved (most moves of the focus leave it).
    void viewChanged();
    void nowChanged();
    void revisionChanged();
    void detailsShownChanged();

private:
    qint64 wallNow() const { return m_wallClockMs(); }
    void act(GuideGrid::Action action);
    // focusChanged, and viewChanged when the time in view moved with it:
    // every row's blocks are laid out again only then.
    void announceFocus();
    void openPlayer(bool catchUp);
    void tick();
    QString kindOf(const GuideGrid::Block &block, int row) const;

    GuideGrid m_grid;
    ChannelListModel m_model;
    QString m_title;
    QPointer<FullGuide> m_guide;
    Scheduler *m_scheduler = nullptr;
    Scheduler::TimerId m_tickTimer = 0;
    std::function<qint64()> m_wallClockMs;
    qint64 m_now = 0;
    int m_revision = 0;
    qint64 m_announcedViewStartMs = -1;
    bool m_detailsShown = false;
    bool m_started = false;
    bool m_tornDown = false;
};

} // namespace orvo
