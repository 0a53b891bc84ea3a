#pragma once

#ifndef Q_MOC_RUN
#include "items/ItemViewContext.h"
#include "items/edit/EditSession.h"
#include "items/edit/GeneratorView.h"
#endif

#include <QDialog>
#include <QPointer>
#include <memory>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFileDialog;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The form in which an item is made or changed, in a sheet over the window. It edits a working copy;
// only "완료" (save) or "삭제" (to the trash) hand it to the store, "취소" drops it.
class ItemEditView : public QDialog
{
    Q_OBJECT

public:
    ItemEditView(const ItemViewContext& context, const Item& item, QWidget* parent = nullptr);

    const EditSession& session() const { return *m_session; }
    GeneratorView* generator() const { return m_generator; }
    // The file picker of "파일 추가" while it is open.
    QFileDialog* filePicker() const;

    void save();
    void moveToTrash();
    void openGenerator();
    void chooseFiles();
    void addFiles(const QStringList& paths);

    static EditSession::StoreView storeView(const ItemStore& vault);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void rebuildIfRowsChanged();
    void scheduleRebuild();
    void placeButtonsAfterForm();
    void updateStrength();
    void updateDone();
    void finishOrSayWhy(bool written);
    QString rowSignature() const;

    ItemViewContext m_context;
    std::unique_ptr<EditSession> m_session;
    QWidget* m_body = nullptr;
    QFormLayout* m_form = nullptr;
    QLabel* m_strength = nullptr;
    QLabel* m_saveError = nullptr;
    QPushButton* m_done = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QString m_signature;
    bool m_rebuildPending = false;
    QPointer<GeneratorView> m_generator;
    QPointer<QFileDialog> m_picker;
    QPointer<QWidget> m_wand;
};
