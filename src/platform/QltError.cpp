/*
 * Keeps the message also as UTF-8 bytes, so the pointer from what() stays valid while the error
 * lives; the domain pointer is stored without a copy.
 */
#include "platform/QltError.h"

QltError::QltError(const char* domain, int code, const QString& message)
    : m_domain(domain)
    , m_code(code)
    , m_message(message)
    , m_what(message.toUtf8())
{ }
