/*
 * Runs a modal list of the built-in skins beside a box of sample controls, and applies each
 * highlighted skin to the whole application as a live preview. List rows follow the order of
 * builtInSkins, so a row number goes straight to findSkin as a skin index. On accept the current
 * row is returned; otherwise the caller's skin is applied again.
 */
#include "notifier/ui/skin_dialog.h"

#include "notifier/core/skins.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/skin_look.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm::ui {
namespace {

// When findSkin gives null, the look is left as it is.
void preview(int index) {
    if (const core::Skin* skin = core::findSkin(index))
        applySkin(*skin);
}

} // namespace

std::optional<int> chooseSkin(QWidget* parent, int current, const DialogTexts& texts) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("skinDialog"));
    dialog.setWindowTitle(QString::fromStdU16String(std::u16string(core::kSkinDialogTitle)));

    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("SkinList"));
    for (const core::Skin& skin : core::builtInSkins())
        list->addItem(QString::fromStdU16String(std::u16string(skin.name)));
    list->setMinimumWidth(220);

    // A few controls of each kind, so the preview shows what the skin does to them.
    auto* sample = new QGroupBox(&dialog);
    sample->setObjectName(QStringLiteral("SkinPreview"));
    auto* sampleLayout = new QVBoxLayout(sample);
    auto* check = new QCheckBox(sample);
    check->setChecked(true);
    auto* edit = new QLineEdit(sample);
    edit->setReadOnly(true);
    auto* progress = new QProgressBar(sample);
    progress->setValue(60);
    progress->setTextVisible(false);
    auto* sampleButton = new QPushButton(sample);
    sampleLayout->addWidget(check);
    sampleLayout->addWidget(edit);
    sampleLayout->addWidget(progress);
    sampleLayout->addWidget(sampleButton);
    sampleLayout->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    texts.dress(*buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // The lambda captures widget pointers by value, and the dialog is the connection's context, so
    // the lambda stops being called once the dialog is destroyed at return.
    QObject::connect(list, &QListWidget::currentRowChanged, &dialog, [=](int row) {
        const QString name = row >= 0 ? list->item(row)->text() : QString();
        sample->setTitle(name);
        check->setText(name);
        edit->setText(name);
        sampleButton->setText(name);
        preview(row);
    });
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(list, 1);
    top->addWidget(sample, 1);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(top);
    layout->addWidget(buttons);
    dialog.resize(520, 420);

    // Setting the row before exec fires currentRowChanged, which titles the samples and previews
    // the starting skin. An index that findSkin rejects starts the list at the default skin.
    list->setCurrentRow(core::findSkin(current) ? current : core::kDefaultSkinIndex);
    list->scrollToItem(list->currentItem(), QAbstractItemView::PositionAtCenter);

    // An accepted dialog with no current row is treated like a cancel.
    const bool chosen = dialog.exec() == QDialog::Accepted && list->currentRow() >= 0;
    if (!chosen) {
        preview(current);
        return std::nullopt;
    }
    return list->currentRow();
}

} // namespace qm::ui
