#pragma once
// A self-signed certificate and its key, made in memory at start, as a real
// receiver presents one of its own.
#include <QSslCertificate>
#include <QSslKey>

namespace fake_receiver {

struct TlsIdentity {
    TlsIdentity() {} // the certificate's default constructor is explicit
    QSslCertificate certificate;
    QSslKey key;
    bool isNull() const { return certificate.isNull() || key.isNull(); }
};

// An EC P-256 key and a certificate for `commonName`, valid from a day ago
// for a month. Null on failure.
TlsIdentity makeSelfSignedIdentity(const QString &commonName);

} // namespace fake_receiver
