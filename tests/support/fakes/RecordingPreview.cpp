/*
 * Logs each file before answering, so refused ones are in shown() too.
 */
#include "support/fakes/RecordingPreview.h"

bool RecordingPreview::show(const QUrl& file)
{
    m_shown.append(file);
    return m_accepting;
}
