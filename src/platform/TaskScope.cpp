/*
 * Cancels work through its stop token; stop() then takes a fresh source, because a requested one
 * stays requested and would cancel later work too.
 */
#include "platform/TaskScope.h"

TaskScope::~TaskScope()
{
    m_stop.request_stop();
}

void TaskScope::stop()
{
    m_stop.request_stop();
    m_stop = std::stop_source();
}
