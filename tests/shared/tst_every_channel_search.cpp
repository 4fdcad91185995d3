// The search in every category as a screen runs it: keystrokes in, the
// latest text's results out; the list of every channel fetched once, on the
// first search; results of an older text never shown after a newer one's;
// a refreshed list answers the text on screen again. The repository is an
// in-process fake, so the fetches can be counted and held back.
#include "core/platform/preferences_store.h"
#include "core/platform/scheduler.h"
#include "core/platform/secret_protection.h"
#include "shared/every_channel_search.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace orvo;

namespace {

class FakeLiveRepository final : public LiveRepository
{
public:
    LiveStreamList channels;
    QString error;
    int streamCalls = 0;
    bool hold = false; // answers wait for release()

    void getLiveCategories(QObject *context, std::function<void(LoadResult<LiveCategoryList>)> done) override
    {
        Guarded<LoadResult<LiveCategoryList>>(context, std::move(done)).later(LoadResult<LiveCategoryList>());
    }
    void getLiveStreams(const QString &, QObject *context, std::function<void(LoadResult<LiveStreamList>)> done) override
    {
        ++streamCalls;
        Guarded<LoadResult<LiveStreamList>> reply(context, std::move(done));
        const LoadResult<LiveStreamList> result = error.isEmpty()
            ? LoadResult<LiveStreamList>(channels)
            : LoadResult<LiveStreamList>(LiveStreamList(), LoadError::MalformedAnswer, error);
        if (hold)
            m_held.push_back([reply, result] { reply(result); });
        else
            reply.later(result);
    }
    void release()
    {
        for (const auto &answer : std::exchange(m_held, {}))
            answer();
    }

private:
    std::vector<std::function<void()>> m_held;
};

LiveStreamList channelsNamed(int count, const QString &pattern)
{
    LiveStreamList out;
    for (int i = 0; i < count; ++i) {
        LiveStream s;
        s.streamId = QString::number(i + 1);
        s.name = pattern.arg(i + 1);
        out.append(s);
    }
    return out;
}

} // namespace

class TestEveryChannelSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<PreferencesStore> prefs;
    ManualScheduler clock;
    FakeLiveRepository repository;
    std::unique_ptr<AllChannelsCatalogue> catalogue;
    std::unique_ptr<EveryChannelSearch> search;

    QStringList names() const
    {
        QStringList out;
        for (int row : search->rows())
            out << search->channels()->channels()[row].name;
        return out;
    }

private slots:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        prefs = PreferencesStore::open(home->path() + QStringLiteral("/prefs"));
        SecretProtection secrets(prefs->folder(), SecretProtection::KeyStore::FileOnly);
        test::storeSession(*prefs, secrets, QStringLiteral("http://uno.example"), QStringLiteral("ana"),
                           QStringLiteral("clave"));
        repository = FakeLiveRepository();
        repository.channels = channelsNamed(30000, QStringLiteral("Canal %1 España"));
        catalogue = std::make_unique<AllChannelsCatalogue>(repository, *prefs, clock);
        search = std::make_unique<EveryChannelSearch>(*catalogue);
    }

    void cleanup()
    {
        search.reset();
        catalogue.reset();
        prefs.reset();
        home.reset();
    }

    // Typing fast while the list is still on its way: one fetch, and only
    // the last text answered.
    void keystrokesBeforeTheList()
    {
        repository.hold = true;
        QStringList answered;
        connect(search.get(), &EveryChannelSearch::resultsChanged, this, [&] { answered << search->resultText(); });
        for (const char *text : {"c", "ca", "can", "canal 12", "canal 123"})
            search->setText(QString::fromUtf8(text));
        QVERIFY(search->isBusy());
        QCOMPARE(repository.streamCalls, 1);
        repository.release();
        QTRY_VERIFY(!search->isBusy());
        QCOMPARE(answered, QStringList{"canal 123"});
        QCOMPARE(search->rows().size(), 160); // the numbers up to 30,000 that hold 123
        QCOMPARE(names().first(), QStringLiteral("Canal 123 España"));
    }

    // Typing while searches run: whatever is answered on the way comes in
    // the order typed, and the last answer is the last text's.
    void latestTextWins()
    {
        search->setText(QStringLiteral("espana"));
        QTRY_VERIFY(!search->isBusy());
        QCOMPARE(search->rows().size(), 30000);
        QStringList answered;
        connect(search.get(), &EveryChannelSearch::resultsChanged, this, [&] { answered << search->resultText(); });
        const QStringList typed{"e", "es", "esp", "espa", "españa 2", "españa 29", "españa 299", "españa 2999", "españa 29999"};
        for (const QString &text : typed)
            search->setText(text);
        QTRY_VERIFY(!search->isBusy());
        QVERIFY(!answered.isEmpty());
        QCOMPARE(answered.last(), QStringLiteral("españa 29999"));
        qsizetype last = -1;
        for (const QString &text : answered) {
            QVERIFY2(typed.indexOf(text) > last, qPrintable(answered.join(u'|')));
            last = typed.indexOf(text);
        }
        QCOMPARE(names(), QStringList{"Canal 29999 España"});
        QCOMPARE(repository.streamCalls, 1);
    }

    // No letter or digit: no results at once, and nothing fetched.
    void emptyTextFindsNothing()
    {
        QSignalSpy results(search.get(), &EveryChannelSearch::resultsChanged);
        search->setText(QStringLiteral(" ¡! "));
        QCOMPARE(results.count(), 1);
        QVERIFY(search->rows().isEmpty());
        QVERIFY(!search->isBusy());
        QCOMPARE(repository.streamCalls, 0);
    }

    // "Actualizar" drops the list: the text on screen is answered again
    // from the list fetched afresh.
    void refreshedListAnswersAgain()
    {
        search->setText(QStringLiteral("canal 7"));
        QTRY_VERIFY(!search->isBusy());
        repository.channels = channelsNamed(3, QStringLiteral("Canal %1 nuevo"));
        catalogue->clear();
        QVERIFY(search->isBusy());
        QTRY_VERIFY(!search->isBusy());
        QCOMPARE(search->channels()->size(), 3);
        QVERIFY(names().isEmpty());
        QCOMPARE(repository.streamCalls, 2);
        search->setText(QStringLiteral("nuevo 2"));
        QTRY_COMPARE(names(), QStringList{"Canal 2 nuevo"});
    }

    // A list that could not be fetched: no results, the error kept.
    void failedListGivesNoResults()
    {
        repository.error = QStringLiteral("stream_icon: expected text, got number");
        search->setText(QStringLiteral("canal"));
        QTRY_VERIFY(!search->isBusy());
        QVERIFY(search->rows().isEmpty());
        QCOMPARE(search->error(), repository.error);
    }
};

QTEST_GUILESS_MAIN(TestEveryChannelSearch)
#include "tst_every_channel_search.moc"
