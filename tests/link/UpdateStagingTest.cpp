/*
 * Tests two decisions around unpacking an update: which archive listings are acceptable, and which
 * old work folders may be deleted. The first needs no archive, since topFolder() works on a plain
 * list of names and either returns the bundle folder or throws. The second builds real folders
 * beside a bundle and compares what is left after each cleanup.
 */
#include "link/update/UpdateStaging.h"

#include "UpdateFixture.h"

namespace {

// The archive's listing decides before anything is unpacked: one "*.app" folder holds everything,
// and no name can lead out of the folder it is unpacked into.
TEST(UpdateStaging, TheListingNeedsOneBundleFolderAndNamesThatStayInIt)
{
    // An unsafe name outranks a wrong layout: "../QLT Pass.app/..." has no bundle at the top
    // either, yet reports unsafeEntry. Backslashes are refused like climbing paths, ".app" fails
    // because nothing precedes the ending, and an empty listing holds no bundle.
    const struct
    {
        QStringList names;
        std::optional<UpdateBundleError> error; // none: the top folder is "QLT Pass.app"
    } cases[] = {
        {{"QLT Pass.app/", "QLT Pass.app/Contents/Info.json", "QLT Pass.app/Contents/bin/qltpass"}, std::nullopt},
        {{"QLT Pass.app/Contents/Info.json"}, std::nullopt},
        {{"QLT Pass.app/../../escaped"}, UpdateBundleError::unsafeEntry},
        {{"QLT Pass.app/./Contents"}, UpdateBundleError::unsafeEntry},
        {{"QLT Pass.app//Contents"}, UpdateBundleError::unsafeEntry},
        {{"/home/someone/.bashrc"}, UpdateBundleError::unsafeEntry},
        {{"QLT Pass.app\\..\\escaped"}, UpdateBundleError::unsafeEntry},
        {{"../QLT Pass.app/Contents/Info.json"}, UpdateBundleError::unsafeEntry},
        {{"QLT Pass.app/Contents/Info.json", "README.txt"}, UpdateBundleError::notABundle},
        {{"QLT Pass.app/Contents/Info.json", "Other.app/Contents/Info.json"}, UpdateBundleError::notABundle},
        {{"inner/QLT Pass.app/Contents/Info.json"}, UpdateBundleError::notABundle},
        {{".app/Contents/Info.json"}, UpdateBundleError::notABundle},
        {{}, UpdateBundleError::notABundle},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.names.join(u'|').toStdString());
        if (!test.error) {
            EXPECT_EQ(UpdateStaging::topFolder(test.names), QStringLiteral("QLT Pass.app"));
            continue;
        }
        try {
            UpdateStaging::topFolder(test.names);
            // Reached only when topFolder() returns without throwing.
            ADD_FAILURE() << "accepted";
        } catch (const UpdateBundleException& error) {
            EXPECT_EQ(error.error(), *test.error);
        }
    }
}

// Only the hidden folders of updates beside this bundle go, once quiet for a while; the bundle and
// anything else stay.
TEST(UpdateStaging, LeftoversOfACutOffUpdateGoAndNothingElse)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("QLT Pass.app"));
    const QString prefix = UpdateStaging::folderPrefix(bundle);
    EXPECT_EQ(prefix, dir.filePath(QStringLiteral(".QLT Pass.app.update-")));
    // The first update folder holds a bundle, so removal has to be recursive. The last two differ
    // from the prefix in the ending or in the bundle's name and must survive.
    for (const QString& folder : {bundle + QStringLiteral("/Contents"), prefix + QStringLiteral("a1/QLT Pass.app"),
             prefix + QStringLiteral("b2"), dir.filePath(QStringLiteral(".QLT Pass.app.other")),
             dir.filePath(QStringLiteral(".Other.app.update-c3"))}) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    UpdateStaging::removeLeftovers(bundle);
    EXPECT_TRUE(QFile::exists(prefix + QStringLiteral("b2"))) << "just made: a script may still work in it";
    // With a quiet time of zero even the folders made a moment ago are old enough to go.
    UpdateStaging::removeLeftovers(bundle, std::chrono::seconds(0));
    // The Hidden flag is needed because the names of update folders start with a dot; without it a
    // leftover would go unnoticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList {".Other.app.update-c3", ".QLT Pass.app.other", "QLT Pass.app"}));
}

} // namespace
