/*
 * Every change, clearing included, raises the change count, so a caller can compare counts to
 * notice a later write; only setSecretText leaves the contents owned and marked secret.
 */
#include "support/fakes/MemoryPasteboard.h"

void MemoryPasteboard::setSecretText(const QString& text)
{
    m_text = text;
    m_secret = true;
    m_owned = true;
    ++m_changeCount;
}

void MemoryPasteboard::clearContents()
{
    m_text.reset();
    m_secret = false;
    m_owned = false;
    ++m_changeCount;
}

void MemoryPasteboard::otherProgramWrites(const QString& text)
{
    m_text = text;
    m_secret = false;
    m_owned = false;
    ++m_changeCount;
}
