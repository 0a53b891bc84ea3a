#pragma once

#include "host/cold/ColdHost.h"
#include "host/cold/JsonReader.h"
#include "host/common/HostNames.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ColdHost {

// One published entry, as AutofillShared::decodeEntries reads it, its texts pointing into the
// opened file.
struct Entry
{
    std::string_view id;
    std::string_view title;
    std::string_view username;
    std::string_view password;
    std::string_view totp;
    std::string_view owner;
    std::vector<std::string_view> urls;
};

// Reads and opens the sealed "autofill.bin" of `places` into `box`: afterwards its text lies from
// HostNames::kGcmNonceLength on, without the tag. False when the file or its key is absent or the
// box does not open, which the full host reads as no entries.
bool openEntriesFile(const Places& places, std::string& box);

// As entryFromDom, into `entry`: false for an unreadable entry. One with passkeys is the full
// host's, which alone reads them. A key met twice counts with its last value, as in the tree.
bool readEntry(JsonReader& json, Entry& entry);

// The published entries of the file that `keep` takes; empty when the file is absent or
// unreadable, as the full host has it. `box` holds what the entries point into.
template <typename Keep> std::vector<Entry> loadEntries(const Places& places, std::string& box, Keep keep)
{
    if (!openEntriesFile(places, box)) {
        return {};
    }
    using HostNames::kGcmNonceLength;
    using HostNames::kGcmTagLength;
    char* const text = box.data() + kGcmNonceLength;
    JsonReader json(text, text + (box.size() - kGcmNonceLength - kGcmTagLength));
    std::vector<Entry> entries;
    bool readable = true; // one bad entry spoils the file, which is read to its end all the same
    if (json.peek() != '[') {
        json.skip(1);
        readable = false;
    } else {
        Entry entry; // one for every entry, so its addresses keep their room
        json.array([&] {
            if (!readEntry(json, entry)) {
                readable = false;
            } else if (readable && keep(entry)) {
                entries.push_back(entry);
            }
        });
    }
    if (!json.atEnd()) {
        needFullHost();
    }
    return readable ? std::move(entries) : std::vector<Entry>();
}

} // namespace ColdHost
