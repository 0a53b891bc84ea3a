#pragma once

#ifndef Q_MOC_RUN
#include "items/ItemViewContext.h"
#include "items/detail/CopyToast.h"
#include "items/detail/ItemDetailModel.h"
#include "platform/TaskScope.h"
#endif

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class AttachmentPreview;

// One item in full, in the main window's detail pane: every value copies with one click, secrets
// are masked until revealed, and the toolbar moves, trashes or edits the item. The pane makes a new
// view for every change of the item, so all state here starts afresh.
class ItemDetailView : public QWidget
{
    Q_OBJECT

public:
    ItemDetailView(const ItemViewContext& context, const Item& item, QWidget* parent = nullptr);
    ~ItemDetailView() override;

    const ItemDetailModel& model() const { return m_model; }
    const CopyToast& toast() const { return m_toast; }
    std::optional<QUuid> opening() const { return m_opening; }

    void copy(const QString& text, const QString& label);
    void toggleReveal();
    void showAttachment(const Attachment& attachment);
    void moveToTrash();
    void edit();

signals:
    // The in-app viewer of an opened attachment came up.
    void previewOpened(AttachmentPreview* preview);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void rebuildColumn();
    void updateToast();
    QWidget* header();
    QWidget* credentialsCard();
    QWidget* rowFor(const DetailRow& row);
    QWidget* section(const QString& title, QWidget* body);
    QWidget* cardOf(const QList<DetailRow>& rows, const QString& name);
    void setOpening(std::optional<QUuid> id);
    void placeToast();

    ItemViewContext m_context;
    ItemDetailModel m_model;
    CopyToast m_toast;
    std::optional<QUuid> m_opening;
    bool m_showHistory = false;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QFrame* m_toastBox = nullptr;
    QLabel* m_toastLabel = nullptr;
    QLabel* m_error = nullptr;
    QHash<QUuid, QStackedWidget*> m_fileTrailing;
    // Attachments being opened; what they open once the view is gone is removed at once.
    TaskScope m_opens;
};
