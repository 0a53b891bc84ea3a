/*
 * Tests the session behind the password generator. Opening it loads the settings from the store
 * and makes a first password; each change to a setting saves the settings and makes another. A
 * counting generator can be passed in to make this visible, while the other tests use the built-in
 * one.
 */
#include "items/edit/GeneratorSession.h"

#include "support/fakes/MemorySettingsStore.h"

#include <gtest/gtest.h>

namespace {

// Counts the passwords it makes and writes the settings into them, so a test sees both.
struct CountingGenerator
{
    int made = 0;
    QString operator()(const GeneratorSettings& s)
    {
        ++made;
        // The switches print as 1 or 0, so length 20 with only symbols on gives "20-010#2" on the
        // second call.
        return QStringLiteral("%1-%2%3%4#%5").arg(s.length).arg(s.digits).arg(s.symbols).arg(s.words).arg(made);
    }
};

TEST(GeneratorSession, OpensWithTheDefaultsAndStoresNothing)
{
    MemorySettingsStore store;
    GeneratorSession session(store);
    EXPECT_EQ(session.settings(), (GeneratorSettings {20, true, true, false}));
    EXPECT_EQ(session.lengthTitle(), QStringLiteral("길이 20"));
    EXPECT_EQ(session.value().size(), 20);
    EXPECT_TRUE(store.stored().isEmpty());
}

TEST(GeneratorSession, EveryChangeIsStoredAndMakesANewPassword)
{
    MemorySettingsStore store;
    // Shared, so the count goes on across both sessions even where the callable is copied.
    auto counter = std::make_shared<CountingGenerator>();
    auto generate = [counter](const GeneratorSettings& s) { return (*counter)(s); };
    {
        GeneratorSession session(store, generate);
        session.setDigits(false);
        EXPECT_EQ(session.value(), QStringLiteral("20-010#2"));
        EXPECT_EQ(GeneratorSettings::load(store).digits, false);
        session.stepUp();
        EXPECT_EQ(GeneratorSettings::load(store).length, 21);
        session.regenerate();
        EXPECT_EQ(GeneratorSettings::load(store).length, 21) << "regenerating stores nothing";
        EXPECT_EQ(session.use(), session.value());
    }
    // Closed without "사용": the next opening starts where the settings were left.
    GeneratorSession again(store, generate);
    EXPECT_EQ(again.settings(), (GeneratorSettings {21, false, true, false}));
    // Opening, setDigits, stepUp, regenerate and the second opening make one each; use() makes
    // none.
    EXPECT_EQ(counter->made, 5);
}

TEST(GeneratorSession, TheStepperStopsAtEightAndSixtyFour)
{
    MemorySettingsStore store;
    // Starting at 9, the first step reaches the lower limit and the second changes nothing.
    GeneratorSettings {9, true, true, false}.save(store);
    GeneratorSession session(store);
    session.stepDown();
    EXPECT_EQ(session.settings().length, 8);
    EXPECT_FALSE(session.canStepDown());
    session.stepDown();
    EXPECT_EQ(session.settings().length, 8);

    GeneratorSettings {64, true, true, true}.save(store);
    // A new session is needed, since the settings are loaded on opening.
    GeneratorSession words(store);
    EXPECT_FALSE(words.canStepUp());
    words.stepUp();
    EXPECT_EQ(words.settings().length, 64);
    words.stepDown();
    EXPECT_EQ(words.settings().length, 63);
}

TEST(GeneratorSession, TwoOpeningsMakeTwoPasswords)
{
    MemorySettingsStore store;
    EXPECT_NE(GeneratorSession(store).value(), GeneratorSession(store).value());
    EXPECT_TRUE(store.stored().isEmpty());
}

} // namespace
