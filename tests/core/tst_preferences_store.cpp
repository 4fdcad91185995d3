// The preferences file on disk: what is written, what is read back, and that
// no bad file or interrupted write ever loses what the file held.
#include "core/platform/preferences_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QtTest>
#include <qplatformdefs.h>
#include <sys/stat.h>

using namespace orvo;
using orvo::test::TempHome;
using nlohmann::json;

namespace {

// Gives an empty array when the file is missing or cannot be opened, so reading a path that is
// empty or already gone compares equal to empty content.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates any missing parent folders first; a failed open records a test failure, but QVERIFY only
// returns from this helper, so the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A preferences object whose member "orvoapp.a" holds lists nested `levels`
// deep (the object itself is one more level).
QByteArray nested(int levels)
{
    // For example, nested(2) gives {"orvoapp.a":[[]]}, which is three levels counting the outer
    // object.
    return "{\"orvoapp.a\":" + QByteArray(levels, '[') + QByteArray(levels, ']') + "}";
}

// json::parse throws on invalid JSON, so using this on a file that should be readable fails the
// test with an exception rather than a comparison.
json readJson(const QString &path)
{
    const QByteArray bytes = readFile(path);
    return json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

} // namespace

class TestPreferencesStore : public QObject
{
    Q_OBJECT

    QString folder() const { return m_home->path() + QStringLiteral("/data/ORVO Media/ORVO"); }
    // The store's single file inside the folder passed to open; every on-disk check reads this
    // path.
    QString file() const { return folder() + QStringLiteral("/preferences.json"); }

    // Replaced by init and released by cleanup, so each test starts from an empty home with no
    // preferences folder.
    std::unique_ptr<TempHome> m_home;

private slots:
    void init() { m_home = std::make_unique<TempHome>(); }
    void cleanup() { m_home.reset(); }

    // Keys are given without the "orvoapp." prefix, and the file stores them with it, as the
    // expected JSON below shows.
    void roundTripAcrossReopenWithTheFileFormat()
    {
        {
            auto store = PreferencesStore::open(folder());
            QVERIFY(QFileInfo(folder()).isDir()); // missing folders are created at open
            store->setString(QStringLiteral("orvo_auth_dns"), QStringLiteral("http://host:8080"));
            store->setString(QStringLiteral("orvo_auth_username"), QStringLiteral("Año ✓"));
            store->setBool(QStringLiteral("orvo_is_logged_in"), true);
            store->setString(QStringLiteral("orvo_auth_alias"), QStringLiteral("Mi Lista"));
            // Removing before the store closes means the alias never appears in the file, although
            // it was set.
            store->remove(QStringLiteral("orvo_auth_alias"));
        } // closing the store waits for its writes
        // The file is read only after the store's scope ends, which relies on destruction waiting
        // for pending writes.
        const json onDisk = readJson(file());
        QCOMPARE(onDisk, json({{"orvoapp.orvo_auth_dns", "http://host:8080"},
                               {"orvoapp.orvo_auth_username", "Año ✓"},
                               {"orvoapp.orvo_is_logged_in", true}}));

        auto reopened = PreferencesStore::open(folder());
        QCOMPARE(reopened->getString(QStringLiteral("orvo_auth_dns")), QStringLiteral("http://host:8080"));
        QCOMPARE(reopened->getString(QStringLiteral("orvo_auth_username")), QStringLiteral("Año ✓"));
        QCOMPARE(reopened->getBool(QStringLiteral("orvo_is_logged_in")), true);
        QVERIFY(!reopened->contains(QStringLiteral("orvo_auth_alias")));
        // A missing key gives std::nullopt, while a key holding the other type throws
        // PreferencesTypeError, as the next two lines check.
        QCOMPARE(reopened->getString(QStringLiteral("orvo_auth_alias")), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(PreferencesTypeError, reopened->getString(QStringLiteral("orvo_is_logged_in")));
        QVERIFY_THROWS_EXCEPTION(PreferencesTypeError, reopened->getBool(QStringLiteral("orvo_auth_dns")));
    }

    // The file mixes a prefixed key, the same key without the prefix, another app's member and a
    // prefixed value of a type the store never writes.
    void onlyPrefixedMembersAreReadAndNothingElseIsLost()
    {
        writeFile(file(), "{\"orvoapp.orvo_auth_dns\":\"http://a\",\"orvo_auth_dns\":\"http://b\","
                          "\"otherapp.x\":1,\"orvoapp.later_key\":[1,2.5,null]}");
        auto store = PreferencesStore::open(folder());
        QCOMPARE(store->getString(QStringLiteral("orvo_auth_dns")), QStringLiteral("http://a"));
        QVERIFY(!store->contains(QStringLiteral("otherapp.x")));
        // An unknown prefixed member is still reported, even though it holds a list rather than a
        // string or bool.
        QVERIFY(store->contains(QStringLiteral("later_key")));

        store->setBool(QStringLiteral("orvo_is_logged_in"), true);
        // flush waits for the rewrite and returns whether it reached the file.
        QVERIFY(store->flush());
        const json onDisk = readJson(file());
        QCOMPARE(onDisk["orvoapp.orvo_is_logged_in"], json(true));
        QCOMPARE(onDisk["orvoapp.later_key"], json::parse("[1,2.5,null]"));
        // The integer 1 must come back as an integer, not as 1.0, so unknown values are written
        // back with their number kind intact.
        QVERIFY(onDisk["orvoapp.later_key"][0].is_number_integer());
        // Members without the prefix are not read, but the rewrite must still carry them over
        // unchanged.
        QCOMPARE(onDisk["orvo_auth_dns"], json("http://b"));
        QCOMPARE(onDisk["otherapp.x"], json(1));
    }

    // setAside is false where there is simply nothing to read (no file, or only whitespace), and
    // true where content exists but is unusable, so it must be moved aside rather than
    // overwritten.
    void unusableFilesGiveAnEmptyStoreAndAreKept_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<missing>": no file at all
        QTest::addColumn<bool>("setAside");
        QTest::newRow("missing") << QByteArray("<missing>") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("blank") << QByteArray(" \n\t") << false;
        QTest::newRow("list") << QByteArray(R"(["orvoapp.a"])") << true;
        QTest::newRow("string") << QByteArray(R"("orvoapp.a")") << true;
        QTest::newRow("null") << QByteArray("null") << true;
        QTest::newRow("truncated") << QByteArray("{\"orvoapp.orvo_auth_dns\":\"http://a\"") << true;
        QTest::newRow("binary") << QByteArray("\x00\x01\xff{", 4) << true;
        QTest::newRow("bad utf-8") << QByteArray("{\"orvoapp.a\":\"\xc3\x28\"}") << true;
        // Valid JSON, but deeper than any reader may safely copy.
        QTest::newRow("nested 65 deep") << nested(64) << true;
        // Far past the same limit; the store must turn it away like the 65-deep row, not read it.
        QTest::newRow("nested 100000 deep") << nested(100000) << true;
    }

    void unusableFilesGiveAnEmptyStoreAndAreKept()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, setAside);
        if (content != "<missing>")
            writeFile(file(), content);

        QString aside = QStringLiteral("untouched");
        auto store = PreferencesStore::open(folder(), &aside);
        QVERIFY(!store->contains(QStringLiteral("orvo_auth_dns")));
        QVERIFY(!store->contains(QStringLiteral("a")));
        if (setAside) {
            // The kept copy is named after the preferences file with a ".corrupt-" suffix and
            // holds exactly the bad bytes.
            QVERIFY(aside.startsWith(file() + QStringLiteral(".corrupt-")));
            QCOMPARE(readFile(aside), content);
            // The bad file is moved away, not copied, so the next write starts a fresh file.
            QVERIFY(!QFile::exists(file()));
        } else {
            QVERIFY(aside.isEmpty());
        }

        store->setString(QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY(store->flush());
        // Only the new key is written: nothing from the unusable content leaks into the new file.
        QCOMPARE(readJson(file()), json({{"orvoapp.k", "v"}}));
        // Writing the new file must leave the set-aside copy untouched.
        if (setAside)
            QCOMPARE(readFile(aside), content);
    }

    void nestingUpToTheLimitIsKept()
    {
        // 63 lists plus the enclosing object make 64 levels, one less than the rejected 65-deep
        // row, so this is the deepest file that is kept.
        writeFile(file(), nested(63));
        QString aside;
        auto store = PreferencesStore::open(folder(), &aside);
        QVERIFY(aside.isEmpty());
        QVERIFY(store->contains(QStringLiteral("a")));
        store->setBool(QStringLiteral("b"), true);
        QVERIFY(store->flush());
        // Byte for byte: the rewrite is compact, with no whitespace, and keeps the deep list
        // exactly as read.
        QCOMPARE(readFile(file()), "{\"orvoapp.a\":" + QByteArray(63, '[') + QByteArray(63, ']')
                                       + ",\"orvoapp.b\":true}");
    }

    // Changes made in one turn of the event loop are one rewrite; later turns
    // are later rewrites, in order, none of them on the calling thread.
    void writesAreCoalescedOrderedAndOffTheCallingThread()
    {
        auto store = PreferencesStore::open(folder());
        QList<json> commits;
        bool onCallingThread = false;
        QThread *const caller = QThread::currentThread();
        store->setBeforeCommitHook([&](const QByteArray &content) {
            onCallingThread = onCallingThread || QThread::currentThread() == caller;
            commits << json::parse(content.toStdString());
            return true;
        });
        for (int i = 0; i < 5; ++i)
            store->setString(QStringLiteral("k%1").arg(i), QStringLiteral("v"));
        // Setters only change memory; the rewrite waits until control returns to the event loop.
        QVERIFY(!QFile::exists(file())); // nothing written yet within the turn
        bool written = false;
        // With a null context the callback is not tied to any object's lifetime; it gets true once
        // the pending rewrite succeeds.
        store->whenWritten(nullptr, [&](bool ok) { written = ok; });
        QVERIFY(orvo::test::waitUntil([&] { return written; }));
        // Five setters in one turn give a single commit that holds all five members.
        QCOMPARE(commits.size(), 1);
        QCOMPARE(commits[0].size(), size_t(5));

        store->setString(QStringLiteral("k0"), QStringLiteral("second"));
        // Lets the "second" change start its own rewrite before the next two changes are made in a
        // later turn.
        QCoreApplication::processEvents();
        store->remove(QStringLiteral("k1"));
        store->setString(QStringLiteral("k0"), QStringLiteral("third"));
        QVERIFY(store->flush());
        QVERIFY(commits.size() >= 2);
        QCOMPARE(commits.back()["orvoapp.k0"], json("third"));
        QVERIFY(!commits.back().contains("orvoapp.k1"));
        // What reached the disk is exactly the last committed content.
        QCOMPARE(readJson(file()), commits.back());
        QVERIFY(!onCallingThread);
    }

    void whenWrittenIsDroppedWithItsContext()
    {
        auto store = PreferencesStore::open(folder());
        store->setBool(QStringLiteral("k"), true);
        int calls = 0;
        auto *context = new QObject;
        store->whenWritten(context, [&](bool) { ++calls; });
        // Deleting the context before the write finishes must drop its callback, although the
        // write itself succeeds.
        delete context;
        QVERIFY(store->flush());
        QTest::qWait(20);
        QCOMPARE(calls, 0);
        // Nothing pending: answered on the next turn.
        store->whenWritten(nullptr, [&](bool ok) { calls += ok ? 1 : 100; });
        // Even with nothing pending, the answer is not given inside whenWritten itself.
        QCOMPARE(calls, 0);
        QVERIFY(orvo::test::waitUntil([&] { return calls > 0; }));
        QCOMPARE(calls, 1);
    }

    void fileAndFolderArePrivate()
    {
        // Returns only the permission bits, or -1 when the path cannot be stat'ed.
        const auto mode = [](const QString &path) {
            QT_STATBUF st;
            return QT_STAT(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        // Existing ones, readable by others, are tightened at open.
        writeFile(file(), "{\"orvoapp.a\":1}");
        // Open must narrow a file that others can read to owner-only access.
        QVERIFY(::chmod(QFile::encodeName(file()).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder()).constData(), 0755) == 0);
        {
            auto store = PreferencesStore::open(folder());
            // 0700 and 0600: owner-only access to the folder and to the file.
            QCOMPARE(mode(folder()), 0700);
            QCOMPARE(mode(file()), 0600);
            store->setBool(QStringLiteral("b"), true);
            QVERIFY(store->flush());
            // The rewrite replaces the file, so the new file must get private mode too, not just
            // the one tightened at open.
            QCOMPARE(mode(file()), 0600); // the rewritten file too
        }
        // Created ones are private from the start; so is a file set aside.
        const QString fresh = m_home->path() + QStringLiteral("/fresh/ORVO");
        auto store = PreferencesStore::open(fresh);
        QCOMPARE(mode(fresh), 0700);
        // The parent folder, also created by open, is private as well, not only the last level.
        QCOMPARE(mode(QFileInfo(fresh).path()), 0700);
        writeFile(fresh + QStringLiteral("/preferences.json"), "{bad");
        QVERIFY(::chmod(QFile::encodeName(fresh + QStringLiteral("/preferences.json")).constData(), 0644) == 0);
        QString aside;
        // The returned store is dropped at once; open alone is enough to set the bad file aside.
        PreferencesStore::open(fresh, &aside);
        // The set-aside copy of a 0644 file ends up at 0600.
        QCOMPARE(mode(aside), 0600);
    }

    // Both files are set aside within the same second, so the names must differ by more than a
    // seconds timestamp for the first copy to survive.
    void twoBadFilesInTheSameSecondAreBothKept()
    {
        writeFile(file(), "{bad one");
        QString first, second;
        PreferencesStore::open(folder(), &first);
        writeFile(file(), "{bad two");
        PreferencesStore::open(folder(), &second);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QVERIFY(first != second);
        QCOMPARE(readFile(first), QByteArray("{bad one"));
        QCOMPARE(readFile(second), QByteArray("{bad two"));
    }

    void interruptedWriteLeavesTheOldFileIntact()
    {
        auto store = PreferencesStore::open(folder());
        store->setString(QStringLiteral("orvo_auth_dns"), QStringLiteral("http://old"));
        QVERIFY(store->flush());
        const QByteArray before = readFile(file());

        // Returning false stops the commit after the temporary file is written and before it
        // replaces the real one.
        store->setBeforeCommitHook([](const QByteArray &) { return false; }); // dies between temp file and rename
        store->setString(QStringLiteral("orvo_auth_dns"), QStringLiteral("http://new"));
        QCOMPARE(store->getString(QStringLiteral("orvo_auth_dns")), QStringLiteral("http://new")); // memory changed
        std::optional<bool> reported;
        store->whenWritten(nullptr, [&](bool ok) { reported = ok; });
        QVERIFY(orvo::test::waitUntil([&] { return reported.has_value(); }));
        QCOMPARE(*reported, false);
        QCOMPARE(readFile(file()), before);
        // The failed commit leaves no temporary file behind, not even a hidden one.
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"preferences.json"});

        store->setBeforeCommitHook({});
        store->remove(QStringLiteral("orvo_is_logged_in"));
        QVERIFY(store->flush());
        // The remove of a key that was never set still leads to a rewrite, which carries the value
        // kept in memory since the failed commit.
        QCOMPARE(readJson(file()), json({{"orvoapp.orvo_auth_dns", "http://new"}}));
    }

    void failedWriteReportsFalseAndKeepsMemory()
    {
        // The folder's place is taken by a plain file: nothing can be written.
        const QString blocked = m_home->path() + QStringLiteral("/blocked");
        writeFile(blocked, "not a folder");
        // open still returns a usable store when its folder cannot exist; only writing fails.
        auto store = PreferencesStore::open(blocked);
        store->setBool(QStringLiteral("orvo_is_logged_in"), true);
        QVERIFY(!store->flush());
        QCOMPARE(store->getBool(QStringLiteral("orvo_is_logged_in")), true);
        store->remove(QStringLiteral("orvo_is_logged_in"));
        // Failure on every write does not stop changes in memory: the removal is still seen by
        // contains.
        QVERIFY(!store->flush());
        QVERIFY(!store->contains(QStringLiteral("orvo_is_logged_in")));
        // The plain file standing in the folder's place is never replaced or altered.
        QCOMPARE(readFile(blocked), QByteArray("not a folder"));
    }

    void foldersAreCreatedOnlyBelowThePathLimit()
    {
        const QString base = m_home->path() + QStringLiteral("/deep/");
        // The padding makes the folder path exactly 260 characters long, whatever the length of
        // the temporary home.
        const QString shortFolder = base + QString(260 - base.size(), QLatin1Char('s'));
        QCOMPARE(shortFolder.size(), 260);
        auto ok = PreferencesStore::open(shortFolder);
        ok->setString(QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY(ok->flush());

        // One character longer, 261: the write fails and no folder at all is created.
        const QString longFolder = base + QString(261 - base.size(), QLatin1Char('l'));
        auto tooLong = PreferencesStore::open(longFolder);
        tooLong->setString(QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY(!tooLong->flush());
        QVERIFY(!QFileInfo::exists(longFolder));
    }

    void cleanFolderName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("plain") << "ORVO Media" << "ORVO Media";
        QTest::newRow("forbidden") << "a<b>c:d\"e/f\\g|h?i*j" << "a_b_c_d_e_f_g_h_i_j";
        QTest::newRow("trailing dots and blanks") << "Name . .\t " << "Name";
        QTest::newRow("inner dots kept") << " .Name.v1" << " .Name.v1";
        QTest::newRow("only dots") << "..." << "";
        QTest::newRow("forbidden at end stays") << "Name?" << "Name_";
        QTest::newRow("cut to 255") << QString(300, QLatin1Char('x')) << QString(255, QLatin1Char('x'));
        // Stripping the three trailing dots first leaves 256 characters ending in "ab"; cutting to
        // 255 then gives 254 x plus "a".
        QTest::newRow("dots stripped before the cut") << QString(254, QLatin1Char('x')) + "ab..."
                                                      << QString(254, QLatin1Char('x')) + "a";
        // Each emoji is two UTF-16 units, so 258 units in all; a cut at 255 would keep half of the
        // first emoji, and that half is dropped, leaving 254 x.
        QTest::newRow("no half surrogate pair")
            << QString(254, QLatin1Char('x')) + QString::fromUtf8("😀😀") << QString(254, QLatin1Char('x'));
    }

    void cleanFolderName()
    {
        QFETCH(QString, name);
        QFETCH(QString, cleaned);
        QCOMPARE(PreferencesStore::cleanFolderName(name), cleaned);
    }

    void defaultFolderLayout_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("relative");
        QTest::newRow("both") << "ORVO Media" << "ORVO" << "ORVO Media/ORVO";
        QTest::newRow("cleaned") << "A:B." << "P|Q " << "A_B/P_Q";
        QTest::newRow("no company") << "" << "ORVO" << "ORVO";
        QTest::newRow("company cleans to nothing") << ". ." << "ORVO" << "ORVO";
        // With no usable product name, the third argument to defaultFolder is used as the last
        // folder name.
        QTest::newRow("no product") << "ORVO Media" << "" << "ORVO Media/orvo_player";
        QTest::newRow("product cleans to nothing") << "ORVO Media" << "..." << "ORVO Media/orvo_player";
    }

    void defaultFolderLayout()
    {
        QFETCH(QString, company);
        QFETCH(QString, product);
        QFETCH(QString, relative);
        // Checking that XDG_DATA_HOME lies under the temporary home keeps the default folder from
        // pointing at the real user's data.
        const QString dataHome = QDir::cleanPath(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")));
        QVERIFY(dataHome.startsWith(m_home->path()));
        QCOMPARE(PreferencesStore::defaultFolder(company, product, QStringLiteral("orvo_player")),
                 dataHome + QLatin1Char('/') + relative);
    }
};

// The guiless main still gives an event loop, which whenWritten, flush and the write coalescing
// depend on.
QTEST_GUILESS_MAIN(TestPreferencesStore)
#include "tst_preferences_store.moc"
