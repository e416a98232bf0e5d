// SPDX-License-Identifier: MIT
// The fingerprint file in both of its date forms: only JSON objects may be accepted, a file
// is never accepted in both forms, and what was read writes out and reads back as itself.
#include <QByteArray>

#include <optional>

#include "presence/model/FingerprintFile.h"
#include "support/FuzzCheck.h"
#include "support/ReferenceJson.h"
#include "wire/JsonDecodeError.h"
#include "wire/StrictJson.h"

using namespace ondrel;
using namespace ondrel::fuzz;

namespace {

// Reads the bytes under one date rule and maps a JsonDecodeError to an empty result, so a refusal
// is a plain "not read"; any other exception still propagates out of the fuzz target.
std::optional<FingerprintFile> decode(const QByteArray &bytes, FingerprintDateRule rule)
{
    try {
        return FingerprintFile::fromJsonBytes(bytes, rule);
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

void checkRoundTrip(const FingerprintFile &file, FingerprintDateRule rule)
{
    // Writes the file under the same rule that read it, so a file read in one date form is also
    // written in that form.
    const QByteArray written = StrictJson::encode(file.toJson(rule));
    const std::optional<FingerprintFile> again = decode(written, rule);
    check(again.has_value(), "a file that was read cannot be read again once written",
        QString::fromUtf8(written.left(2000)));
    // Compares the encoded bytes of the two writes rather than the two objects, so any field that
    // changes on a second pass shows up as a byte difference.
    check(StrictJson::encode(again->toJson(rule)) == written, "a file changed when written and read again",
        QString::fromUtf8(written.left(2000)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    // The same bytes are tried under both date rules; the checks below expect at most one of them
    // to succeed.
    const std::optional<FingerprintFile> downloaded = decode(bytes, FingerprintDateRule::WithFraction);
    const std::optional<FingerprintFile> onDisk = decode(bytes, FingerprintDateRule::WholeSeconds);
    // Input that neither rule reads has nothing further to check.
    if (!downloaded && !onDisk)
        return 0;
    check(!(downloaded && onDisk), "a file was read in both date forms");
    const ReferenceJson reference = ReferenceJson::read(bytes);
    // An accepted file must also be a well-formed JSON text whose top level is an object, as
    // judged by the independent reference reader.
    check(reference.wellFormed && reference.top == ReferenceJson::Top::object,
        "a fingerprint file that is not a JSON object was read");
    // The round trip uses the rule that accepted the bytes.
    if (downloaded)
        checkRoundTrip(*downloaded, FingerprintDateRule::WithFraction);
    else
        checkRoundTrip(*onDisk, FingerprintDateRule::WholeSeconds);
    return 0;
}
