// Protection at rest of the stored password.
//
// Linux: AES-256-GCM with a random 256-bit key. The key lives in the Secret
// Service when one answers on the session bus, otherwise in a key file beside
// the preferences that only the user can read. The stored text is
// "enc1:" + base64(nonce[12] | ciphertext | tag[16]).
// Windows: DPAPI bound to the current user, stored as "dpapi1:" + base64.
#include "core/platform/secret_protection.h"

#include "core/platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#include <dpapi.h>
#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif
#else
// glib's headers use the Qt keyword "signals" as a member name.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#endif

namespace orvo {

namespace {

void logUnreadable()
{
    log(QStringLiteral("❌ No se pudo descifrar la contraseña guardada; hay que iniciar sesión de nuevo."));
}

} // namespace

SecretProtection::SecretProtection(QString keyFolder, KeyStore store)
    : m_keyFolder(std::move(keyFolder)), m_store(store)
{
    if (qEnvironmentVariableIntValue("ORVO_DISABLE_SECRET_SERVICE") == 1)
        m_store = KeyStore::FileOnly;
}

bool SecretProtection::isProtected(const QString &stored)
{
    return stored.startsWith(QLatin1String(kAesPrefix)) || stored.startsWith(QLatin1String(kDpapiPrefix));
}

QString SecretProtection::keyFilePath() const
{
    return QDir(m_keyFolder).filePath(QLatin1String(kKeyFileName));
}

#ifdef _WIN32

QString SecretProtection::protect(const QString &clear)
{
    if (clear.isEmpty())
        return {};
    QByteArray bytes = clear.toUtf8();
    DATA_BLOB in{DWORD(bytes.size()), reinterpret_cast<BYTE *>(bytes.data())};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        log(QStringLiteral("❌ No se pudo proteger la contraseña."));
        return {};
    }
    const QByteArray sealed(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    LocalFree(out.pbData);
    return QLatin1String(kDpapiPrefix) + QString::fromLatin1(sealed.toBase64());
}

QString SecretProtection::unprotect(const QString &stored)
{
    if (!isProtected(stored))
        return stored;
    if (!stored.startsWith(QLatin1String(kDpapiPrefix))) {
        logUnreadable();
        return {};
    }
    auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(qstrlen(kDpapiPrefix))).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        logUnreadable();
        return {};
    }
    QByteArray sealed = *decoded;
    DATA_BLOB in{DWORD(sealed.size()), reinterpret_cast<BYTE *>(sealed.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        logUnreadable();
        return {};
    }
    const QString clear = QString::fromUtf8(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return clear;
}

QByteArray SecretProtection::key(bool) { return {}; }
bool SecretProtection::secretServiceUsable() { return false; }
QByteArray SecretProtection::readKeyFile() const { return {}; }
QByteArray SecretProtection::createKeyFile(const QByteArray &) const { return {}; }

#else // Linux and other Unix systems

namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// Upper bounds for the blocking Secret Service calls: a service that does not
// answer (or an unlock prompt left alone) must not freeze the UI thread.
constexpr int kBusProbeTimeoutMs = 2000;
constexpr int kSecretCallTimeoutMs = 10000;

const SecretSchema *keySchema()
{
    static const SecretSchema schema = {
        "org.orvo.Player.Key",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}
constexpr const char *kPurpose = "preferences-key";

// Runs a blocking GLib call with a cancellable that a watchdog thread
// cancels once `timeoutMs` has passed.
template <typename F>
auto withDeadline(int timeoutMs, F call)
{
    GCancellable *cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return finished; }))
            g_cancellable_cancel(cancellable);
    });
    auto result = call(cancellable);
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    cv.notify_one();
    watchdog.join();
    g_object_unref(cancellable);
    return result;
}

// True when a session bus is reachable and the Secret Service is running or
// can be started on it. Never auto-launches a bus.
bool probeSecretService()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty() || !QFileInfo(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus")).exists())
            return false;
    }
    return withDeadline(kBusProbeTimeoutMs, [](GCancellable *cancellable) {
        GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, nullptr);
        if (!bus)
            return false;
        // This shared connection is the one libsecret uses; by default GLib
        // would end the whole process if the bus went away.
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        auto callNames = [&](const char *method, GVariant *args) -> GVariant * {
            return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", method, args, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, kBusProbeTimeoutMs, cancellable, nullptr);
        };
        bool found = false;
        if (GVariant *reply = callNames("NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"))) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            found = owned;
            g_variant_unref(reply);
        }
        if (!found) {
            if (GVariant *reply = callNames("ListActivatableNames", nullptr)) {
                GVariantIter *names = nullptr;
                const char *name = nullptr;
                g_variant_get(reply, "(as)", &names);
                while (!found && g_variant_iter_next(names, "&s", &name))
                    found = qstrcmp(name, "org.freedesktop.secrets") == 0;
                g_variant_iter_free(names);
                g_variant_unref(reply);
            }
        }
        g_object_unref(bus);
        return found;
    });
}

enum class LookupResult { Found, Missing, Failed };

LookupResult lookupServiceKey(QByteArray *key)
{
    GError *error = nullptr;
    gchar *text = withDeadline(kSecretCallTimeoutMs, [&](GCancellable *cancellable) {
        return secret_password_lookup_sync(keySchema(), cancellable, &error, "purpose", kPurpose, nullptr);
    });
    if (error) {
        g_error_free(error);
        return LookupResult::Failed;
    }
    if (!text)
        return LookupResult::Missing;
    const QByteArray decoded = QByteArray::fromBase64(QByteArray(text));
    secret_password_free(text);
    if (decoded.size() != kKeyBytes)
        return LookupResult::Failed; // someone else's entry, or damaged: do not overwrite it
    *key = decoded;
    return LookupResult::Found;
}

bool storeServiceKey(const QByteArray &key)
{
    GError *error = nullptr;
    const QByteArray text = key.toBase64();
    const gboolean ok = withDeadline(kSecretCallTimeoutMs, [&](GCancellable *cancellable) {
        return secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, "ORVO preferences key",
                                          text.constData(), cancellable, &error, "purpose", kPurpose, nullptr);
    });
    if (error)
        g_error_free(error);
    return ok && !error;
}

QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), n) != 1)
        return {};
    return out;
}

QByteArray seal(const QByteArray &key, const QByteArray &plain)
{
    const QByteArray nonce = randomBytes(kNonceBytes);
    if (nonce.isEmpty())
        return {};
    QByteArray out(kNonceBytes + plain.size() + kTagBytes, Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    memcpy(dst, nonce.constData(), kNonceBytes);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0, tail = 0;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1
        && EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                              dst) == 1
        && EVP_EncryptUpdate(ctx, dst + kNonceBytes, &len,
                             reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size())) == 1
        && EVP_EncryptFinal_ex(ctx, dst + kNonceBytes + len, &tail) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, dst + kNonceBytes + plain.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? out : QByteArray();
}

// Clear bytes, or nullopt when the key does not open the value.
std::optional<QByteArray> openSealed(const QByteArray &key, const QByteArray &sealed)
{
    if (key.size() != kKeyBytes || sealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const auto *src = reinterpret_cast<const unsigned char *>(sealed.constData());
    const int cipherLen = int(sealed.size()) - kNonceBytes - kTagBytes;
    QByteArray plain(cipherLen, Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(plain.data());
    unsigned char tag[kTagBytes];
    memcpy(tag, src + kNonceBytes + cipherLen, kTagBytes);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0, tail = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1
        && EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                              src) == 1
        && EVP_DecryptUpdate(ctx, dst, &len, src + kNonceBytes, cipherLen) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1
        && EVP_DecryptFinal_ex(ctx, dst + len, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    return plain;
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool SecretProtection::secretServiceUsable()
{
    if (m_store == KeyStore::FileOnly)
        return false;
    if (m_serviceState < 0)
        m_serviceState = probeSecretService() ? 1 : 0;
    return m_serviceState == 1;
}

QByteArray SecretProtection::readKeyFile() const
{
    QFile file(keyFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = file.read(kKeyBytes + 1);
    return key.size() == kKeyBytes ? key : QByteArray();
}

// Writes the key to a private temporary file created with mode 0600 (never
// readable by others, not even for a moment), syncs it, then publishes it
// under the real name. Returns the key in use afterwards: ours, or the one
// another instance published first.
QByteArray SecretProtection::createKeyFile(const QByteArray &key) const
{
    if (!QDir().mkpath(m_keyFolder))
        return {};
    const QByteArray target = QFile::encodeName(keyFilePath());
    const QByteArray temp = target + ".tmp-" + randomBytes(6).toHex();
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return {};
    const bool written = writeAll(fd, key) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        return {};
    }
    QByteArray result;
    if (::link(temp.constData(), target.constData()) == 0) {
        result = key;
    } else if (errno == EEXIST) {
        result = readKeyFile();
        // A damaged key file opens nothing: replace it.
        if (result.isEmpty() && ::rename(temp.constData(), target.constData()) == 0)
            return key;
    }
    ::unlink(temp.constData());
    return result;
}

QByteArray SecretProtection::key(bool create)
{
    const std::lock_guard<std::mutex> lock(m_keyMutex);
    if (!m_key.isEmpty())
        return m_key;
    if (m_onKeyLookUp)
        m_onKeyLookUp();
    const bool service = secretServiceUsable();
    if (service) {
        QByteArray found;
        switch (lookupServiceKey(&found)) {
        case LookupResult::Found:
            m_key = found;
            m_keyFromService = true;
            return m_key;
        case LookupResult::Missing:
            break;
        case LookupResult::Failed:
            // No answer or an error: keep to the key file for the rest of
            // the run so that protect and unprotect agree.
            m_serviceState = 0;
            break;
        }
    }
    // A key file made while the Secret Service was away stays the key, so
    // what it sealed keeps opening.
    const QByteArray fromFile = readKeyFile();
    if (!fromFile.isEmpty()) {
        m_key = fromFile;
        return m_key;
    }
    if (!create)
        return {};
    const QByteArray fresh = randomBytes(kKeyBytes);
    if (fresh.isEmpty())
        return {};
    if (secretServiceUsable()) {
        if (storeServiceKey(fresh)) {
            m_key = fresh;
            m_keyFromService = true;
            return m_key;
        }
        m_serviceState = 0;
    }
    m_key = createKeyFile(fresh);
    return m_key;
}

QString SecretProtection::protect(const QString &clear)
{
    if (clear.isEmpty())
        return {};
    const QByteArray k = key(true);
    const QByteArray sealed = k.isEmpty() ? QByteArray() : seal(k, clear.toUtf8());
    if (sealed.isEmpty()) {
        log(QStringLiteral("❌ No se pudo proteger la contraseña: no hay clave disponible."));
        return {};
    }
    return QLatin1String(kAesPrefix) + QString::fromLatin1(sealed.toBase64());
}

QString SecretProtection::unprotect(const QString &stored)
{
    if (!isProtected(stored))
        return stored; // clear password written by an earlier version
    if (!stored.startsWith(QLatin1String(kAesPrefix))) {
        logUnreadable();
        return {};
    }
    const auto sealed = QByteArray::fromBase64Encoding(stored.mid(int(qstrlen(kAesPrefix))).toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!sealed) {
        logUnreadable();
        return {};
    }
    std::optional<QByteArray> plain = openSealed(key(false), *sealed);
    // Sealed while the Secret Service was away: try the key file as well.
    if (!plain && m_keyFromService)
        plain = openSealed(readKeyFile(), *sealed);
    if (!plain) {
        logUnreadable();
        return {};
    }
    return QString::fromUtf8(*plain);
}

#endif

} // namespace orvo
