/*
 * Decides from the event, the focus, the last answer and whether a first showing has passed.
 */
#include "lockscreen/LockPromptRule.h"

bool LockPromptRule::asks(Event event, Focus focus)
{
    switch (event) {
    case Event::clicked:
        return true;
    case Event::shown:
        if (m_shownOnce) {
            return false;
        }
        // Spent even if the focus then says no.
        m_shownOnce = true;
        break;
    case Event::activated:
        break;
    }
    return focus == Focus::lockWindow && !m_refused;
}
