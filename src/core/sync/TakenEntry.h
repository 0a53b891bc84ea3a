#pragma once

#include <QUuid>
#include <QtGlobal>

// A queue entry the store took in from AutoFill, waiting for the item record of the save that took
// it in: it leaves its queue once the cloud holds that record.
template <typename Entry> struct TakenEntry
{
    QUuid itemID;
    quint64 serial = 0;
    Entry entry;
};
