#pragma once

#include <QString>
#include <memory>

class ItemStore;
class SettingsStore;
class Vault;
struct Cache;
struct Platform;

// A household to photograph: the people "가람", "나래" and "다온" and the shared vault "공용", items
// of every kind, favourites, a weak and a reused password. Everything lives in a temporary folder
// (settings, keychain, the local cloud stand-in) that goes with the object; the store is unlocked
// and "me" is "가람".
class DemoHousehold
{
public:
    // Unlocked, loaded and with every item saved; "me" left empty when `withMe` is false.
    static std::unique_ptr<DemoHousehold> make(bool withMe = true);
    // The same layers, locked and never unlocked: no people in the store yet.
    static std::unique_ptr<DemoHousehold> makeLocked();
    // Unlocked on a new account: no vault at all yet.
    static std::unique_ptr<DemoHousehold> makeEmpty();
    ~DemoHousehold();

    // The store, as the main window takes it and as the views see it.
    Vault& vault();
    ItemStore& store();
    SettingsStore& standardDefaults();
    SettingsStore& sharedDefaults();

private:
    DemoHousehold();
    void fill(bool withMe);

    struct Parts;
    std::unique_ptr<Parts> d;
};

// A store over `platform` without a cloud, unlocked from a sealed cache holding `cache`: its key goes
// into the private keychain and the box where the store reads it.
std::unique_ptr<ItemStore> openOverCache(const Platform& platform, const Cache& cache);
