// SPDX-License-Identifier: MIT
#include "support/RecordingCrashReporter.h"

namespace ondrel::test {

// Counts each call and resets the options to their defaults before the callback runs, so options()
// shows only what the last callback set and nothing left from earlier starts.
void RecordingCrashReporter::start(const OptionsCallback &configure)
{
    ++m_startCount;
    m_options = {};
    configure(m_options);
}

// The scope is never reset, so tags set by one callback stay visible to later callbacks and to
// tags().
void RecordingCrashReporter::configureScope(const ScopeCallback &configure)
{
    configure(m_scope);
}

void RecordingCrashReporter::captureMessage(const QString &message)
{
    // Each capture fills exactly one of its two fields; messages() and errors() pick captures by
    // which field is set, keeping call order within each kind.
    m_captures.append({ message, std::nullopt });
}

void RecordingCrashReporter::captureError(const ReportedError &error)
{
    m_captures.append({ std::nullopt, error });
}

QStringList RecordingCrashReporter::messages() const
{
    QStringList texts;
    for (const Capture &capture : m_captures) {
        if (capture.message)
            texts.append(*capture.message);
    }
    return texts;
}

QList<ReportedError> RecordingCrashReporter::errors() const
{
    QList<ReportedError> errors;
    for (const Capture &capture : m_captures) {
        if (capture.error)
            errors.append(*capture.error);
    }
    return errors;
}

} // namespace ondrel::test
