// SPDX-License-Identifier: MIT
#include <QRegularExpression>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "FixedKeyStore.h"
#include "platform/KeyManager.h"
#include "support/AwaitTask.h"
#include "support/PlatformDouble.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using test::FixedKeyStore;

namespace {

// Both pairs are generated under this tag, yet the first check in loadKeyPair still expects no
// pair stored under it.
const QString tag = QStringLiteral("app.ondrel.ondrelagent");
// A lone surrogate has no UTF-8 form.
const QString unencodableTag = QStringLiteral("tag") + QChar(0xD800);

// DER opening of a SubjectPublicKeyInfo for a 2048-bit RSA key.
const QByteArray spkiPrefix = QByteArray::fromHex("30820122300d06092a864886f70d01010105000382010f00");

// Serialises the key as DER SubjectPublicKeyInfo through OpenSSL, as a reference independent of
// publicKeyPEM; with a null output pointer i2d_PUBKEY allocates the buffer, so it is copied and
// then freed.
QByteArray openSslDer(const EvpKey &key)
{
    unsigned char *der = nullptr;
    const int length = i2d_PUBKEY(key.get(), &der);
    const QByteArray bytes(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return bytes;
}

// Reads the text back through OpenSSL's PEM public-key reader over a memory BIO, giving a null key
// when it does not parse; Latin-1 is enough because PEM is ASCII.
EvpKey parsePem(const QString &pem)
{
    const QByteArray bytes = pem.toLatin1();
    const std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(
        BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())), &BIO_free_all);
    return EvpKey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

} // namespace

class KeyManagerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Both pairs are made once for all test functions; m_other is the distinct key behind the
    // "encrypted to another key" row and the inequality check.
    void initTestCase()
    {
        m_pair = KeyManager::generateKeyPair(tag);
        m_other = KeyManager::generateKeyPair(tag);
        QVERIFY(m_pair.privateKey && m_pair.publicKey);
    }

    // The platform reads this text byte for byte: CRLF between Base64 lines, LF around them.
    void publicKeyPemShape()
    {
        const QString pem = KeyManager::publicKeyPEM(m_pair.publicKey);
        const QString begin = QStringLiteral("-----BEGIN PUBLIC KEY-----\n");
        const QString end = QStringLiteral("\n-----END PUBLIC KEY-----");
        QVERIFY(pem.startsWith(begin));
        QVERIFY(pem.endsWith(end));

        const QString body = pem.mid(begin.size(), pem.size() - begin.size() - end.size());
        const QStringList lines = body.split(QStringLiteral("\r\n"));
        // A 2048-bit SPKI is 294 DER bytes, which Base64 encodes as 392 characters: six lines of
        // 64 (384) and a last line of 8.
        QCOMPARE(lines.size(), 7);
        for (qsizetype i = 0; i < 6; ++i)
            QCOMPARE(lines.at(i).size(), 64);
        QCOMPARE(lines.at(6).size(), 8);
        // Rejects a bare LF or a bare CR anywhere in the body, so every break between Base64 lines
        // is exactly CRLF.
        QVERIFY(!body.contains(QRegularExpression(QStringLiteral("[^\r]\n|\r[^\n]"))));

        const QByteArray der = QByteArray::fromBase64(lines.join(QString()).toLatin1());
        QCOMPARE(der.size(), 294);
        QVERIFY(der.startsWith(spkiPrefix));
        QVERIFY(der.endsWith(QByteArray::fromHex("0203010001"))); // e = 65537
        QCOMPARE(der, openSslDer(m_pair.publicKey));
    }

    void publicKeyPemParsesBack()
    {
        const EvpKey parsed = parsePem(KeyManager::publicKeyPEM(m_pair.publicKey));
        QVERIFY(parsed);
        // EVP_PKEY_eq gives 1 only when both keys hold the same public components.
        QCOMPARE(EVP_PKEY_eq(parsed.get(), m_pair.publicKey.get()), 1);
        QCOMPARE(EVP_PKEY_get_bits(parsed.get()), 2048);
        // The private key exports the same public text.
        QCOMPARE(KeyManager::publicKeyPEM(m_pair.privateKey), KeyManager::publicKeyPEM(m_pair.publicKey));
    }

    void publicKeyCarriesNoPrivatePart()
    {
        // Confirms the two generated pairs differ, so the row that encrypts to m_other really
        // targets another key.
        QVERIFY(!EVP_PKEY_eq(m_pair.publicKey.get(), m_other.publicKey.get()));
        // 256 bytes is one RSA-2048 block; the public-only key must refuse with
        // algorithmNotSupported rather than attempt a decryption.
        const auto error = decryptError(QByteArray(256, 'x'), m_pair.publicKey);
        QCOMPARE(error, std::optional(KeyManagerError::Case::algorithmNotSupported));
    }

    void decrypt_data()
    {
        // alteration picks the change made to the ciphertext in decrypt; decrypts says whether
        // m_pair's private key should recover the plaintext.
        QTest::addColumn<int>("alteration");
        QTest::addColumn<bool>("decrypts");
        QTest::newRow("intact") << 0 << true;
        QTest::newRow("last byte flipped") << 1 << false;
        QTest::newRow("middle byte flipped") << 2 << false;
        QTest::newRow("encrypted to another key") << 3 << false;
        QTest::newRow("one byte short") << 4 << false;
        QTest::newRow("empty") << 5 << false;
    }

    // A bad block must fail, not decrypt to random bytes (implicit rejection is off).
    void decrypt()
    {
        QFETCH(int, alteration);
        QFETCH(bool, decrypts);
        const QByteArray plaintext = QByteArrayLiteral(R"({"secret":"s","nonce":"n"})");
        // Only row 3 encrypts to m_other, while decryption below always uses m_pair's private key.
        const KeyPair &target = alteration == 3 ? m_other : m_pair;
        QByteArray ciphertext
            = test::PlatformDouble::encryptTo(KeyManager::publicKeyPEM(target.publicKey), plaintext);
        // One RSA-2048 block is 256 bytes, so indices 255 and 128 are its last byte and a middle
        // byte.
        QCOMPARE(ciphertext.size(), 256);
        if (alteration == 1)
            ciphertext[255] = static_cast<char>(ciphertext[255] ^ 0x01);
        if (alteration == 2)
            ciphertext[128] = static_cast<char>(ciphertext[128] ^ 0x80);
        if (alteration == 4)
            ciphertext.chop(1);
        if (alteration == 5)
            ciphertext.clear();

        // Only the intact row returns the plaintext; every other row must raise decryptionError.
        if (decrypts) {
            QCOMPARE(KeyManager::decrypt(ciphertext, m_pair.privateKey), plaintext);
            return;
        }
        QCOMPARE(decryptError(ciphertext, m_pair.privateKey),
            std::optional(KeyManagerError::Case::decryptionError));
    }

    void loadKeyPair()
    {
        // Nothing is stored under any tag by this agent, freshly generated pairs included.
        QVERIFY(!KeyManager::loadKeyPair(tag));

        // A store holding m_pair's private key; askedFor() reports the tag bytes the look-up
        // passed to it.
        FixedKeyStore holding(m_pair.privateKey.get());
        const std::optional<KeyPair> found = KeyManager::loadKeyPair(QStringLiteral("t\u00e4g"), holding);
        // The tag reaches the store as UTF-8, with ä becoming the two bytes C3 A4.
        QCOMPARE(holding.askedFor(), QByteArray("t\xc3\xa4g"));
        QVERIFY(found);
        QCOMPARE(EVP_PKEY_eq(found->publicKey.get(), m_pair.publicKey.get()), 1);
        // The round trip shows the loaded pair works for encryption and decryption, beyond
        // matching the generated key.
        const QByteArray ciphertext
            = test::PlatformDouble::encryptTo(KeyManager::publicKeyPEM(found->publicKey), "x");
        QCOMPARE(KeyManager::decrypt(ciphertext, found->privateKey), QByteArray("x"));

        // A store that yields no key and status -25308; the look-up must raise
        // keyDataRetrievalError carrying that status unchanged.
        FixedKeyStore failing(nullptr, -25308);
        try {
            KeyManager::loadKeyPair(tag, failing);
            QFAIL("a failing store must fail the look-up");
        } catch (const KeyManagerError &error) {
            QCOMPARE(error.errorCase(), KeyManagerError::Case::keyDataRetrievalError);
            QCOMPARE(error.status(), std::optional<qint32>(-25308));
        }
    }

    void tagWithoutUtf8FormFails()
    {
        FixedKeyStore holding(m_pair.privateKey.get());
        QVERIFY_THROWS_EXCEPTION(KeyManagerError, KeyManager::loadKeyPair(unencodableTag, holding));
        // A null askedFor() shows the conversion failed before the store was consulted.
        QVERIFY(holding.askedFor().isNull());
        try {
            KeyManager::generateKeyPair(unencodableTag);
            QFAIL("generation must refuse the tag");
        } catch (const KeyManagerError &error) {
            QCOMPARE(error.errorCase(), KeyManagerError::Case::tagConversionError);
        }
    }

    // Off the event loop, with the worker's failure rethrown to the caller.
    void generatesInTheBackground()
    {
        // awaitTask waits for the task and reports whether it finished, any error and the value.
        const auto outcome = test::awaitTask(KeyManager::generateKeyPairInBackground(tag));
        QVERIFY(outcome->finished && !outcome->error && outcome->value);
        QCOMPARE(EVP_PKEY_get_bits(outcome->value->publicKey.get()), 2048);

        // The worker's tag conversion failure reaches the caller with the same case as the
        // synchronous call.
        const auto error
            = test::awaitError<KeyManagerError>(KeyManager::generateKeyPairInBackground(unencodableTag));
        QVERIFY(error);
        QCOMPARE(error->errorCase(), KeyManagerError::Case::tagConversionError);
    }

private:
    // Returns the case that KeyManager::decrypt throws, or nullopt when it succeeds; a success
    // logs the plaintext length so it shows in the test output.
    static std::optional<KeyManagerError::Case> decryptError(const QByteArray &data, const EvpKey &key)
    {
        try {
            const QByteArray plaintext = KeyManager::decrypt(data, key);
            qWarning("decrypted to %lld bytes", static_cast<long long>(plaintext.size()));
        } catch (const KeyManagerError &error) {
            return error.errorCase();
        }
        return std::nullopt;
    }

    KeyPair m_pair;
    KeyPair m_other;
};

ONDREL_TEST(KeyManagerTest)
#include "tst_KeyManager.moc"
