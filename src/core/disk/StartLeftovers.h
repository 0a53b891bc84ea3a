#pragma once

struct Platform;

// At the store's start: removes the sealed temporary files that killed processes left behind, in
// the cache's folder (only the store writes there: old names without a pid go too), the group
// folder (the browser host writes there too) and the runtime folder's uploads (attachment bodies
// and import folders). What a running process is writing stays.
void removeStartLeftovers(const Platform& platform);
