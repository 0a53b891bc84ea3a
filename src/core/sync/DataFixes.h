#pragma once

#include <stop_token>

#ifndef Q_MOC_RUN
#include <QCoro/QCoroTask>
#endif

class ItemStore;

// The data fixes a synchronisation of `store` runs at its end, each once per profile (a flag in the
// standard defaults): the household's reorganisation of its two people, then its correction, and
// archived items into the trash on every run.

// Renames the first person's and the second's vaults and moves the second's items into hers. Not
// done (tried again after the next synchronisation) while nobody is chosen, or when `locked` (the
// store's lock token) is stopped while a rename is sent.
QCoro::Task<> runOwnerMigration(ItemStore& store, std::stop_token locked);
// Moves back what the reorganisation took from the first person by mistake, and prints the list.
QCoro::Task<> runOwnerMigrationRevert(ItemStore& store);
void convertArchivedToTrash(ItemStore& store);
