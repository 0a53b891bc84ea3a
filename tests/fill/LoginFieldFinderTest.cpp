/*
 * Checks how login fields are picked out of an in-memory accessibility tree. Each test builds
 * windows and fields, runs `find` for `kPid` and uses `tree.idOf` to compare the elements found
 * with the ids handed out while building. Elements are added in the order the search is expected
 * to meet them, so the order of the `add` calls is part of each case. The last test passes found
 * elements on to `setFieldValue`.
 */
#include "fill/LoginFieldFinder.h"

#include "support/fakes/MemoryAxTree.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 kPid = 42;

struct Form
{
    int user;
    int password;
    int button;
};

// Adds the three elements in form order. All members of `Form` are ints filled by position, so
// swapping two in the return would compile and quietly make the id checks wrong.
Form addForm(MemoryAxTree& tree, int parent)
{
    const int user = tree.add(parent, AxRole::textField, QStringLiteral("user"));
    const int password = tree.add(parent, AxRole::secureTextField, QStringLiteral("password"));
    const int button = tree.add(parent, AxRole::button, QStringLiteral("button"), QStringLiteral("Log In"));
    return {user, password, button};
}

TEST(LoginFieldFinder, FindsUserPasswordAndButtonByTitle)
{
    MemoryAxTree tree;
    const int window = tree.addWindow(kPid);
    tree.add(window, AxRole::button, QStringLiteral("cancel"), QStringLiteral("취소"));
    tree.add(window, AxRole::textField, QStringLiteral("search"));
    const Form form = addForm(tree, window);
    tree.add(window, AxRole::secureTextField, QStringLiteral("confirm"));
    const LoginFields found = LoginFieldFinder(tree).find(kPid, true, LoginFieldFinder::kScanBudget);
    EXPECT_EQ(tree.idOf(found.user), form.user) << "the last text field before the password field";
    EXPECT_EQ(tree.idOf(found.password), form.password) << "a later secure field changes nothing";
    EXPECT_EQ(tree.idOf(found.button), form.button);
}

// A window is depth 0; the form's fields sit one level below their group.
TEST(LoginFieldFinder, FindsAFormAtDepthTwentyFourButNotTwentyFive)
{
    // The two cases differ by one group: 23 groups put the fields at depth 24, 24 groups put them
    // at 25.
    for (const auto& [groupDepth, found] : {std::pair {23, true}, std::pair {24, false}}) {
        MemoryAxTree tree;
        const int group = tree.addChain(tree.addWindow(kPid), groupDepth);
        addForm(tree, group);
        const LoginFields fields = LoginFieldFinder(tree).find(kPid, true, LoginFieldFinder::kFillBudget);
        EXPECT_EQ(fields.password != nullptr, found) << "fields at depth " << groupDepth + 1;
    }
}

TEST(LoginFieldFinder, ScanLooksAtEightHundredElementsAtMost)
{
    // 1 window + 797 fillers + 1 user field + 1 password field = 800, so the password is the last
    // element within the limit; one more filler pushes it out.
    for (const auto& [fillers, found] : {std::pair {797, true}, std::pair {798, false}}) {
        MemoryAxTree tree;
        const int window = tree.addWindow(kPid);
        for (int i = 0; i < fillers; ++i) {
            tree.add(window, AxRole::other, QStringLiteral("label"));
        }
        // The window, the fillers, the user field: the password field is element 800 or 801.
        addForm(tree, window);
        const LoginFields fields = LoginFieldFinder(tree).find(kPid, true, LoginFieldFinder::kScanBudget);
        EXPECT_EQ(fields.password != nullptr, found) << fillers << " elements before the form";
        // The button comes after the password, so the tree holds 801 or 802 elements and a walk
        // over all of them would read too many roles.
        EXPECT_LE(tree.rolesRead(), LoginFieldFinder::kScanBudget);
    }
}

TEST(LoginFieldFinder, FallsBackToTheFirstWindowWithAUserField)
{
    MemoryAxTree tree;
    tree.addWindow(kPid, QStringLiteral("main"));
    const int second = tree.addWindow(kPid, QStringLiteral("second"));
    // A combo box counts as a user field here, and it must win over the plain text field in the
    // third window.
    const int user = tree.add(second, AxRole::comboBox, QStringLiteral("account"));
    const int third = tree.addWindow(kPid, QStringLiteral("third"));
    tree.add(third, AxRole::textField, QStringLiteral("later"));
    const LoginFields fields = LoginFieldFinder(tree).find(kPid, false, LoginFieldFinder::kFillBudget);
    EXPECT_EQ(fields.password, nullptr);
    EXPECT_EQ(tree.idOf(fields.user), user);
    EXPECT_EQ(LoginFieldFinder(tree).find(kPid, true, LoginFieldFinder::kFillBudget).user, nullptr)
        << "focused only: the other windows are not looked at";
}

TEST(LoginFieldFinder, SetFieldValueReadsTheValueBack)
{
    MemoryAxTree tree;
    const int window = tree.addWindow(kPid);
    const Form form = addForm(tree, window);
    LoginFieldFinder finder(tree);
    const LoginFields fields = finder.find(kPid, true, LoginFieldFinder::kFillBudget);
    EXPECT_TRUE(LoginFieldFinder::setFieldValue(tree, fields.user, QStringLiteral("garam")));
    // The password field now ignores what is set, so reading it back gives something other than
    // "secret".
    tree.node(form.password).takesValue = false;
    EXPECT_FALSE(LoginFieldFinder::setFieldValue(tree, fields.password, QStringLiteral("secret")));
    // This field took the same text a moment ago; the hook now overwrites it during the set, so
    // the value read back differs and the call must report failure.
    tree.onValueSet = [&](int id) { tree.node(id).value = QStringLiteral("changed"); };
    EXPECT_FALSE(LoginFieldFinder::setFieldValue(tree, fields.user, QStringLiteral("garam")));
}

} // namespace
