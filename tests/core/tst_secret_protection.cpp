// The stored password at rest: sealed values open again, clear values from
// earlier versions still work, damaged values fail softly, and the fallback
// key file is private to the user.
#include "core/platform/secret_protection.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>

using namespace orvo;
using orvo::test::LogCapture;
using orvo::test::TempHome;

class TestSecretProtection : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    // A subfolder of the temporary home that does not exist yet; SecretProtection creates the key
    // file in it.
    QString folder() const { return m_home->path() + QStringLiteral("/prefs"); }

private slots:
    void init() { m_home = std::make_unique<TempHome>(); }
    void cleanup() { m_home.reset(); }

    void roundTripAcrossInstances_data()
    {
        QTest::addColumn<QString>("clear");
        QTest::newRow("ascii") << QStringLiteral("s3cret");
        QTest::newRow("unicode and blanks") << QStringLiteral(" contraseña ✓ ");
        // A clear value that resembles the start of a sealed one must still be sealed and opened
        // correctly.
        QTest::newRow("looks like a prefix") << QStringLiteral("enc1:pass-word");
        QTest::newRow("long") << QString(5000, QLatin1Char('p'));
    }

    void roundTripAcrossInstances()
    {
        QFETCH(QString, clear);
        QString sealed;
        {
            // FileOnly keeps the key in the key file in this folder, so a later instance on the
            // same folder can open what this one sealed.
            SecretProtection first(folder(), SecretProtection::KeyStore::FileOnly);
            sealed = first.protect(clear);
            QVERIFY(SecretProtection::isProtected(sealed));
            QVERIFY(sealed.startsWith(QLatin1String(SecretProtection::kAesPrefix)));
            // The clear text is not visible in what follows the prefix.
            QVERIFY(!sealed.mid(int(qstrlen(SecretProtection::kAesPrefix))).contains(clear));
            QCOMPARE(first.unprotect(sealed), clear);
            // A fresh nonce each time: equal passwords never look alike.
            QVERIFY(first.protect(clear) != sealed);
        }
        // A new instance has nothing in memory; it must open the value through the key file left
        // by the first one.
        SecretProtection later(folder(), SecretProtection::KeyStore::FileOnly);
        QCOMPARE(later.unprotect(sealed), clear);
    }

    void clearValueFromEarlierVersionIsReturnedAsIs_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << QStringLiteral("hunter2");
        QTest::newRow("empty") << QString();
        QTest::newRow("colon inside") << QStringLiteral("pa:ss");
    }

    void clearValueFromEarlierVersionIsReturnedAsIs()
    {
        QFETCH(QString, stored);
        LogCapture log;
        SecretProtection protection(folder(), SecretProtection::KeyStore::FileOnly);
        QVERIFY(!SecretProtection::isProtected(stored));
        // A value with no protected prefix comes back as it is, including an empty one and one
        // with a colon.
        QCOMPARE(protection.unprotect(stored), stored);
        QVERIFY(log.lines().isEmpty());
        QVERIFY(!QFile::exists(protection.keyFilePath())); // reading never makes a key
    }

    void unreadableValueGivesEmptyTextAndOneLine_data()
    {
        QTest::addColumn<QString>("damage"); // what happens to the sealed value or its key
        QTest::newRow("key file gone") << "key";
        QTest::newRow("flipped byte") << "flip";
        QTest::newRow("truncated") << "truncate";
        QTest::newRow("not base64") << "garbage";
        QTest::newRow("other platform's form") << "dpapi";
    }

    void unreadableValueGivesEmptyTextAndOneLine()
    {
        QFETCH(QString, damage);
        const QString clear = QStringLiteral("very-secret-password");
        QString sealed;
        {
            SecretProtection protection(folder(), SecretProtection::KeyStore::FileOnly);
            sealed = protection.protect(clear);
            QVERIFY(!sealed.isEmpty());
        }
        const int prefixLength = int(qstrlen(SecretProtection::kAesPrefix));
        // The decoded payload, which the branches below damage in different ways.
        QByteArray bytes = QByteArray::fromBase64(sealed.mid(prefixLength).toLatin1());
        if (damage == "key") {
            // The sealed value is left intact, but the key it needs is gone.
            QVERIFY(QFile::remove(folder() + QStringLiteral("/.orvo-key")));
        } else if (damage == "flip") {
            // Flips the lowest bit of byte 20 of the payload; the value must then fail to open.
            bytes[20] = char(bytes[20] ^ 0x01);
            sealed = QLatin1String(SecretProtection::kAesPrefix) + QString::fromLatin1(bytes.toBase64());
        } else if (damage == "truncate") {
            // Keeps only the first 20 bytes of the payload.
            sealed = QLatin1String(SecretProtection::kAesPrefix) + QString::fromLatin1(bytes.left(20).toBase64());
        } else if (damage == "garbage") {
            sealed = QLatin1String(SecretProtection::kAesPrefix) + QStringLiteral("%%not base64%%");
        } else if (damage == "dpapi") {
            // The same payload under the other platform's prefix, which cannot be opened here.
            sealed = QLatin1String(SecretProtection::kDpapiPrefix) + QString::fromLatin1(bytes.toBase64());
        }

        LogCapture log;
        SecretProtection protection(folder(), SecretProtection::KeyStore::FileOnly);
        QCOMPARE(protection.unprotect(sealed), QString());
        // Each failure logs exactly one line, and that line shows neither the clear text nor the
        // sealed value.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(!log.lines().first().contains(clear));
        QVERIFY(!log.lines().first().contains(sealed));
    }

    void keyFileIsPrivateFromTheStart()
    {
        // A permissive umask must not leak into the key file's mode.
        const mode_t previous = ::umask(0);
        SecretProtection protection(folder(), SecretProtection::KeyStore::FileOnly);
        const QString sealed = protection.protect(QStringLiteral("pw"));
        ::umask(previous);
        QVERIFY(!sealed.isEmpty());

        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(protection.keyFilePath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        // The key file holds 32 bytes.
        QCOMPARE(st.st_size, off_t(32));
        // Nothing else is left beside it (no temporary file).
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{".orvo-key"});
    }

    void damagedKeyFileIsReplacedOnTheNextProtect()
    {
        QDir().mkpath(folder());
        QFile bad(folder() + QStringLiteral("/.orvo-key"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // Five bytes, shorter than the 32-byte key, so the file cannot be used as a key.
        bad.write("short");
        bad.close();

        SecretProtection protection(folder(), SecretProtection::KeyStore::FileOnly);
        const QString sealed = protection.protect(QStringLiteral("pw"));
        QVERIFY(!sealed.isEmpty());
        SecretProtection later(folder(), SecretProtection::KeyStore::FileOnly);
        // The later instance opens the value through the key file, so the replacement key was
        // written to disk, not only held in memory.
        QCOMPARE(later.unprotect(sealed), QStringLiteral("pw"));
    }

    void noSessionBusFallsBackToTheKeyFileWithoutWaiting()
    {
        // As in CI: no session bus at all. The automatic choice must not
        // hang, and must not launch a bus of its own.
        const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // XDG_RUNTIME_DIR points into the temporary home, so no default bus socket of the real
        // user can be found there.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home->path()));
        QElapsedTimer timer;
        timer.start();
        // No KeyStore argument: the store is chosen automatically.
        SecretProtection protection(folder());
        const QString sealed = protection.protect(QStringLiteral("pw"));
        QCOMPARE(protection.unprotect(sealed), QStringLiteral("pw"));
        QVERIFY2(timer.elapsed() < 3000, "the Secret Service probe must give up quickly");
        // The key file exists, so the automatic choice fell back to it.
        QVERIFY(QFile::exists(protection.keyFilePath()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        // qgetenv gives an empty array for an unset variable, so an empty saved value is restored
        // as unset.
        if (savedBus.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (savedRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
    }

    void busWithoutSecretServiceFallsBackToTheKeyFile()
    {
        // A private session bus on which no Secret Service exists.
        QProcess bus;
        // --print-address=1 writes the new bus's address to standard output, which the test reads
        // below.
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // Skips rather than fails where dbus-daemon is not installed.
        if (!bus.waitForStarted(5000))
            QSKIP("dbus-daemon is not available");
        QVERIFY(bus.waitForReadyRead(5000));
        // The first line of output is the bus address.
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        SecretProtection protection(folder());
        const QString sealed = protection.protect(QStringLiteral("pw"));
        QCOMPARE(protection.unprotect(sealed), QStringLiteral("pw"));
        // Without a Secret Service on this bus, the key must come from the key file.
        QVERIFY(QFile::exists(protection.keyFilePath()));

        if (saved.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
        // Stops the private bus after the environment has been restored.
        bus.terminate();
        bus.waitForFinished(3000);
    }
};

QTEST_GUILESS_MAIN(TestSecretProtection)
#include "tst_secret_protection.moc"
