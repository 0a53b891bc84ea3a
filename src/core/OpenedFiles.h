#pragma once

#include <QString>

// Attachments opened for viewing are written, unsealed, into one private folder of the user's
// runtime folder, which is emptied at a lock, at quit and at the next start.
namespace OpenedFiles {

// That folder; throws FolderException when the user has no runtime folder.
QString folder();
// Empties it, when it is there and ours.
void remove();

} // namespace OpenedFiles
