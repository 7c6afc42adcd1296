/*
 * Makes short-lived certificates for TLS tests by running the openssl program in a temporary
 * folder and reading the results back into Qt objects. testPki() builds a CA and a server
 * certificate signed by it, selfSignedPki() a certificate that signs itself; both go through
 * runOpenssl() and ecKey(). Each fills a static TestPki of its own under a once_flag and hands out
 * a reference to it. A failed step leaves its reason in error, so a caller looks there before
 * using the rest.
 */
#include "TestPki.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <mutex>

namespace {

// Runs openssl with dir as its working folder, so plain file names in the arguments are read and
// written there. Returns false and fills *error when the program cannot start, takes longer than
// 60 seconds, crashes or exits with a code other than 0.
bool runOpenssl(const QString &dir, const QStringList &arguments, QString *error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2").arg(arguments.value(0), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

// A new P-256 key, written without a pass phrase.
QStringList ecKey()
{
    // The key type has to agree with the QSsl::Ec given when the key file is read back.
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
}

} // namespace

const TestPki &testPki()
{
    static TestPki pki;
    static std::once_flag once;
    // The body counts as run even when it returns early with an error, so a failure is kept for
    // the rest of the process and not tried again.
    std::call_once(once, [] {
        QTemporaryDir dir;
        if (!dir.isValid()) {
            pki.error = QStringLiteral("no temporary folder");
            return;
        }
        const QString d = dir.path();
        {
            // The file is closed at the end of this block, which gets its text onto the disk
            // before openssl reads it as -extfile.
            QFile ext(d + QStringLiteral("/server.ext"));
            if (!ext.open(QIODevice::WriteOnly)) {
                pki.error = QStringLiteral("cannot write server.ext");
                return;
            }
            ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                      "basicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature,keyEncipherment\n"
                      "extendedKeyUsage=serverAuth\n");
        }
        QString error;
        // The order matters: signing needs ca.crt and ca.key from the first run and server.csr
        // from the second. The && chain stops at the first failure, so error holds the reason of
        // that one.
        const bool ok =
            runOpenssl(d, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey()
                              + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                            QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                            QStringLiteral("-subj"), QStringLiteral("/CN=Orvalis Test CA"),
                                            QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                            QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                       &error)
            && runOpenssl(d, QStringList{QStringLiteral("req")} + ecKey()
                                 + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                               QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                          &error)
            && runOpenssl(d, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                              QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                              QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.crt"),
                              QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                          &error);
        if (!ok) {
            pki.error = error;
            return;
        }
        // The folder is removed when dir leaves scope, so all that is wanted must be in memory
        // before the lambda returns.
        pki.ca = QSslCertificate::fromPath(d + QStringLiteral("/ca.crt"));
        pki.serverChain = QSslCertificate::fromPath(d + QStringLiteral("/server.crt"));
        QFile keyFile(d + QStringLiteral("/server.key"));
        if (keyFile.open(QIODevice::ReadOnly))
            pki.serverKey = QSslKey(&keyFile, QSsl::Ec);
        if (pki.ca.isEmpty() || pki.serverChain.isEmpty() || pki.serverKey.isNull())
            pki.error = QStringLiteral("could not read the generated certificates");
    });
    return pki;
}

// Takes one openssl run where testPki() takes three, since req -x509 writes the certificate at
// once. The names go in through -addext, so no extension file is needed, and ca stays empty.
const TestPki &selfSignedPki()
{
    static TestPki pki;
    static std::once_flag once;
    std::call_once(once, [] {
        QTemporaryDir dir;
        if (!dir.isValid()) {
            pki.error = QStringLiteral("no temporary folder");
            return;
        }
        const QString d = dir.path();
        QString error;
        if (!runOpenssl(d,
                        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey()
                            + QStringList{QStringLiteral("-keyout"), QStringLiteral("self.key"), QStringLiteral("-out"),
                                          QStringLiteral("self.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                          QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                                          QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")},
                        &error)) {
            pki.error = error;
            return;
        }
        pki.serverChain = QSslCertificate::fromPath(d + QStringLiteral("/self.crt"));
        QFile keyFile(d + QStringLiteral("/self.key"));
        if (keyFile.open(QIODevice::ReadOnly))
            pki.serverKey = QSslKey(&keyFile, QSsl::Ec);
        if (pki.serverChain.isEmpty() || pki.serverKey.isNull())
            pki.error = QStringLiteral("could not read the generated certificate");
    });
    return pki;
}
