#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// Certificates for the test kit's TLS servers, made once per process with the openssl
// program. `error` says why when they could not be made.
struct TestPki {
    QList<QSslCertificate> ca;          // what a client trusts; empty for a self-signed one
    QList<QSslCertificate> serverChain; // for localhost and 127.0.0.1
    QSslKey serverKey;
    QString error;
};

// A test CA and a server certificate signed by it.
const TestPki &testPki();
// A server certificate that is its own issuer, trusted by nobody.
const TestPki &selfSignedPki();
