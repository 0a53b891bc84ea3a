/*
 * Shows a vault with every item kind in a real main window and measures its sidebar: at 1180 × 760
 * each row must lie whole inside the list, and in a narrowed sidebar a label too long for its row
 * must still be readable in full elsewhere. The fixture fills the vault before a window exists.
 * Each test then builds its window and passes it to show(), which hands back the sidebar once the
 * model is flushed and the pending events have run. Row rectangles and cut labels are read only
 * after that, because they depend on the finished layout.
 */
#include "mainwindow/CommandCenter.h"
#include "mainwindow/MainView.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/RootView.h"
#include "shared/SharedDefaults.h"
#include "sidebar/CategorySidebar.h"
#include "sidebar/CategorySidebarModel.h"
#include "support/cloud/ShellFixture.h"

#include <QHelpEvent>
#include <QListView>
#include <QScrollBar>
#include <QSplitter>
#include <QToolTip>

namespace {

// The main window at its default size (1180 × 760) with a household of four, every kind, a weak
// password and the trash: the sidebar's every line fits, whole, without a scroll bar.
class SidebarFit : public ShellFixture
{
protected:
    void SetUp() override
    {
        // No breach query leaves the test; the row shows all the same.
        sharedDefaults.setValue(SharedDefaults::Keys::breachCheck, false);
        unlockAndLoad();
        for (const char* name : {"가람", "나래", "다온", "공용"}) {
            addPerson(QString::fromUtf8(name));
        }
        vault.setMe(QStringLiteral("가람"));
        // One item of every kind, all with the password 1234, so that the vault holds passwords
        // that are weak and also reused.
        for (const ItemKind kind : ItemKinds::all()) {
            Item item(ItemKinds::label(kind));
            item.kind = kind;
            item.password = QStringLiteral("1234");
            vault.save(item);
        }
        Item gone(QStringLiteral("옛 메일"));
        vault.save(gone);
        vault.trash({gone.id});
    }

    // The sidebar returned is found inside the window, so the reference is good only while that
    // window lives.
    CategorySidebar& show(MainWindow& window)
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* sidebar = window.findChild<CategorySidebar*>();
        EXPECT_TRUE(sidebar);
        // The flush comes before the events, so that the layout work it may post is done when the
        // caller starts to measure.
        sidebar->model().flush();
        QCoreApplication::processEvents();
        return *sidebar;
    }

    CommandCenter commands;
};

TEST_F(SidebarFit, EveryLineShowsWholeAtTheDefaultWindowSize)
{
    MainWindow window(vault, commands);
    ASSERT_EQ(window.size(), QSize(1180, 760));
    CategorySidebar& sidebar = show(window);
    QListView* list = sidebar.list();
    const QList<SidebarRow>& rows = sidebar.model().rows();
    QStringList labels;
    for (const SidebarRow& row : rows) {
        labels << row.label;
    }
    for (const char* label : {"소프트웨어 라이선스", "약한 비밀번호", "재사용", "유출됨", "휴지통", "다온"}) {
        EXPECT_TRUE(labels.contains(QString::fromUtf8(label))) << label;
    }
    // A lower bound on the rows, since a short or empty list would pass the loop below without
    // proving that a full sidebar fits.
    ASSERT_GE(rows.size(), 22);
    // The list may need more turns of the event loop to settle, so this retries instead of looking
    // once.
    QTRY_VERIFY(!list->verticalScrollBar()->isVisible());
    for (int row = 0; row < rows.size(); ++row) {
        // The rectangle is in viewport coordinates, and one that reaches even partly past an edge
        // is not contained.
        const QRect place = list->visualRect(sidebar.model().index(row));
        EXPECT_TRUE(list->viewport()->rect().contains(place))
            << rows.at(row).label.toStdString() << " at " << place.y() << " of " << list->viewport()->height();
        EXPECT_FALSE(sidebar.labelCutShort(row)) << rows.at(row).label.toStdString();
    }
    // The rows must not fit by being squeezed below the least heights.
    EXPECT_GE(sidebar.rowHeights().row, SidebarRowHeights::kLeastRow);
    EXPECT_GE(sidebar.rowHeights().section, SidebarRowHeights::kLeastSection);
}

TEST_F(SidebarFit, ALabelCutShortShowsWholeInItsTooltipAndAccessibleText)
{
    const QString longName = QStringLiteral("할머니와 할아버지의 공동 계정");
    addPerson(longName);
    MainWindow window(vault, commands);
    CategorySidebar& sidebar = show(window);
    auto* splitter = window.rootView()->mainView()->splitter();
    // The sizes add up to the default width, 170 + 1010 = 1180, which leaves 170 for the first
    // pane.
    splitter->setSizes({170, 1010});
    QCoreApplication::processEvents();
    const int row
        = int(std::find_if(sidebar.model().rows().begin(), sidebar.model().rows().end(), [&](const SidebarRow& line) {
              return line.label == longName;
          }) - sidebar.model().rows().begin());
    // A label that was not found gives the end position, which equals the row count and stops the
    // test here.
    ASSERT_LT(row, sidebar.model().rows().size());
    ASSERT_TRUE(sidebar.labelCutShort(row));
    const QModelIndex index = sidebar.model().index(row);
    EXPECT_TRUE(index.data(Qt::AccessibleTextRole).toString().startsWith(longName));

    QListView* list = sidebar.list();
    // Sends the list the event that a resting mouse would cause and returns the tooltip then
    // showing, empty when there is none. Scrolling comes first, so that the row's centre is a
    // point inside the viewport.
    const auto tooltipAt = [list](const QModelIndex& at) {
        list->scrollTo(at);
        const QPoint point = list->visualRect(at).center();
        QHelpEvent help(QEvent::ToolTip, point, list->viewport()->mapToGlobal(point));
        QCoreApplication::sendEvent(list->viewport(), &help);
        return QToolTip::text();
    };
    // The fitting row is asked first, while the long label's tooltip has not yet been shown and
    // cannot be mistaken for its own.
    ASSERT_FALSE(sidebar.labelCutShort(0));
    EXPECT_EQ(tooltipAt(sidebar.model().index(0)), QString()) << "\"전체\" fits and has none";
    EXPECT_EQ(tooltipAt(index), longName);
}

} // namespace
